/*
 * A lasting queue of records waiting to be forwarded, kept in a folder as two append-only
 * journals. The records journal holds "<seq> <station> <message>" lines. The acknowledgement
 * journal holds the numbers of records delivered or dropped. On open, both are replayed: pending_
 * maps each unacknowledged number to the byte span of its line, and next_after reads lines back
 * through those spans. Deliveries and drops only queue numbers in acks_to_write_. flush writes
 * those numbers, then compacts, and compaction waits until every queued number is in the journal.
 * Every public method takes mutex_; flush alone waits for the disk outside it.
 */
#include "forward_outbox.h"

#include "forward_settings.h"
#include "json_input.h"

#include <QDir>
#include <QSaveFile>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Dead bytes below 1 MiB never cause a rewrite, however large their share of the file.
constexpr qint64 compaction_floor_bytes = 1024 * 1024;
constexpr qint64 drop_report_interval_ms = 60 * 1000;
// A burst of records (an import, a backlog) is synced in groups, not record by record.
constexpr qint64 sync_interval_ms = 100;

// Waits until the written data is on the disk; true on success.
bool sync_to_disk(int fd) {
#if defined(Q_OS_WIN)
    return _commit(fd) == 0;
#elif defined(Q_OS_LINUX)
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

// Record numbers travel in JSON, which carries whole numbers exactly up to 2^53 only; a larger
// number in a journal (spoiled by hand or by the disk) would make every later record
// unsendable, so it is not taken.
constexpr qint64 largest_seq = qint64(1) << 53;

// At most 16 digits and no sign, so toLongLong cannot overflow; 0 is refused. For example, "12"
// gives 12, while "-1" and "" are refused.
bool parse_seq(const QByteArray& text, qint64* seq) {
    if (text.isEmpty() || text.size() > 16)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    *seq = text.toLongLong();
    return *seq > 0 && *seq < largest_seq;
}

// "<seq> <station> <message>\n"; with check_message, the message must be a JSON object (when
// reading the journal back; a line read again for sending was checked then).
bool parse_record_line(const QByteArray& line, forward_outbox::entry* out, bool check_message) {
    // A line without its newline was cut short while being written.
    if (!line.endsWith('\n'))
        return false;
    const int first = line.indexOf(' ');
    // The message is everything after the second space, so it may itself contain spaces; the
    // station may not.
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0)
        return false;
    qint64 seq = 0;
    if (!parse_seq(line.left(first), &seq))
        return false;
    const QByteArray station = line.mid(first + 1, second - first - 1);
    if (station != "*" && !station_name_problem(QString::fromLatin1(station)).isEmpty())
        return false;
    // Leaves out the newline: "7 s {}\n" has size 7 and second 3, so the message is mid(4, 2),
    // which is "{}".
    const QByteArray message = line.mid(second + 1, line.size() - second - 2);
    QJsonObject object;
    if (check_message && !read_json_object(message, &object))
        return false;
    out->seq = seq;
    out->station = station;
    out->message = message;
    return true;
}

} // namespace

forward_outbox::forward_outbox(const QString& folder, outbox_limits limits,
                               std::function<void(const QString&)> print, core_clock& clock)
    : folder_(folder)
    , limits_(limits)
    , print_(std::move(print))
    , clock_(clock) {}

// Pending acknowledgements are written here as well, so that records delivered since the last
// flush are not sent again after a restart.
forward_outbox::~forward_outbox() {
    std::lock_guard<std::mutex> l(mutex_);
    if (records_.isOpen()) {
        if (unsynced_)
            sync_to_disk(records_.handle());
        write_acks_locked();
    }
}

bool forward_outbox::open() {
    std::lock_guard<std::mutex> l(mutex_);
    return open_locked();
}

bool forward_outbox::is_open() const {
    std::lock_guard<std::mutex> l(mutex_);
    return records_.isOpen();
}

bool forward_outbox::open_locked() {
    if (records_.isOpen())
        return true;
    if (!QDir().mkpath(folder_)) {
        report_error_locked(
            QStringLiteral("Forwarding: can not make the outbox folder %1").arg(folder_));
        return false;
    }
    // Replay starts from empty state and from number 1; next_seq_ then moves past every number
    // seen in either journal.
    pending_.clear();
    live_bytes_ = 0;
    file_bytes_ = 0;
    next_seq_ = 1;

    std::vector<qint64> acked;
    read_acked(&acked);
    read_records();
    // Numbers in the acknowledgement journal raise next_seq_ even when their record is gone. This
    // is how the single number kept by keep_only_last_number_locked keeps numbers growing after a
    // restart.
    for (qint64 seq : acked) {
        const auto it = pending_.find(seq);
        if (it != pending_.end()) {
            live_bytes_ -= it->second.length;
            pending_.erase(it);
        }
        next_seq_ = qMax(next_seq_, seq + 1);
    }

    const QString dir = folder_ + QLatin1Char('/');
    records_.setFileName(dir + records_file_name());
    acked_.setFileName(dir + acked_file_name());
    // Read access lets read_line_locked seek to and read back a record. Append and no buffer make
    // every write land at the end at once, so file_bytes_ stays the offset of the next line.
    const auto mode = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;
    if (!records_.open(mode) ||
        !acked_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        report_error_locked(
            QStringLiteral("Forwarding: can not open the outbox in %1: %2")
                .arg(folder_, records_.isOpen() ? acked_.errorString() : records_.errorString()));
        // Both are closed, so a half-opened outbox counts as closed; is_open looks only at
        // records_.
        records_.close();
        acked_.close();
        return false;
    }
    // Taken after replay, because read_records may have cut the file short.
    file_bytes_ = records_.size();
    last_error_.clear();
    return true;
}

// Reads the acknowledgement journal; an unfinished last line is cut off, so that the next
// number is not glued onto its remains.
void forward_outbox::read_acked(std::vector<qint64>* acked) {
    QFile file(folder_ + QLatin1Char('/') + acked_file_name());
    // Opened for writing too, so that a broken tail can be cut off. A missing file leaves the list
    // empty.
    if (!file.open(QIODevice::ReadWrite))
        return;
    qint64 good_end = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        qint64 seq = 0;
        if (line.endsWith('\n') && parse_seq(line.chopped(1), &seq)) {
            acked->push_back(seq);
            good_end = file.pos();
        }
    }
    // Only what follows the last good line is cut; a bad line followed by good ones stays in the
    // file.
    if (file.size() > good_end)
        file.resize(good_end);
}

void forward_outbox::read_records() {
    QFile file(folder_ + QLatin1Char('/') + records_file_name());
    if (!file.open(QIODevice::ReadWrite))
        return;
    qint64 good_end = 0; // after the last good line: whatever follows it is unfinished
    while (!file.atEnd()) {
        const qint64 offset = file.pos();
        const QByteArray line = file.readLine();
        entry e;
        if (!parse_record_line(line, &e, true))
            continue;
        // A record's span is the offset where its line starts and its length including the
        // newline.
        pending_[e.seq] = span{offset, int(line.size())};
        live_bytes_ += line.size();
        next_seq_ = qMax(next_seq_, e.seq + 1);
        good_end = file.pos();
    }
    if (file.size() > good_end) {
        print_(QStringLiteral("Forwarding: the outbox ended in an unfinished record (the recorder "
                              "stopped while writing it); %1 bytes cut off")
                   .arg(file.size() - good_end));
        file.resize(good_end);
    }
}

bool forward_outbox::append(const QByteArray& station, const QByteArray& message) {
    std::lock_guard<std::mutex> l(mutex_);
    if (!open_locked())
        return false;
    // A space in the station or a newline anywhere would break the line layout that
    // parse_record_line reads back, so such a record is refused before anything is written.
    if (message.contains('\n') || station.contains(' ') || station.contains('\n'))
        return false;
    const QByteArray line = QByteArray::number(next_seq_) + ' ' + station + ' ' + message + '\n';
    // The new line's size is counted before it is written, so the byte limit holds after the
    // append.
    drop_oldest_locked(line.size());
    if (records_.write(line) != line.size()) {
        const QString why = records_.errorString();
        records_.resize(file_bytes_); // no half line for the next append to continue
        report_error_locked(
            QStringLiteral("Forwarding: can not queue a record in the outbox: %1").arg(why));
        return false;
    }
    // The offset is the old file end, because append mode writes every line there.
    pending_[next_seq_] = span{file_bytes_, int(line.size())};
    ++next_seq_;
    file_bytes_ += line.size();
    live_bytes_ += line.size();
    // flush syncs only when this is set.
    unsynced_ = true;
    last_error_.clear();
    return true;
}

void forward_outbox::drop_oldest_locked(qint64 incoming_bytes) {
    // ">=" leaves room for the incoming record. With max_records 3 and three records waiting, the
    // oldest one goes, and the append brings the count back to 3.
    while (!pending_.empty() && (int(pending_.size()) >= limits_.max_records ||
                                 live_bytes_ + incoming_bytes > limits_.max_bytes)) {
        const auto oldest = pending_.begin();
        live_bytes_ -= oldest->second.length;
        // A dropped record's number goes into the acknowledgement journal, so the next open does
        // not bring it back.
        acks_to_write_.push_back(oldest->first);
        pending_.erase(oldest);
        ++dropped_unreported_;
        ++dropped_total_;
    }
    report_drops_locked();
}

// The first drop at once, then what was dropped since at most once a minute, and the rest at
// stop: every dropped record is counted in exactly one line.
void forward_outbox::report_drops_locked(bool now_anyway) {
    if (dropped_unreported_ == 0)
        return;
    const qint64 now = clock_.utc_ms();
    // A zero last report time means no report has been made yet, so the first drop is printed at
    // once.
    if (!now_anyway && last_drop_report_ms_ != 0 &&
        now - last_drop_report_ms_ < drop_report_interval_ms)
        return;
    print_(QStringLiteral("Forwarding: the outbox is full (%1 records or %2 MB at most): dropped "
                          "%3 record(s) not yet delivered, the oldest first (%4 since the start)")
               .arg(limits_.max_records)
               .arg(limits_.max_bytes / (1024 * 1024))
               .arg(dropped_unreported_)
               .arg(dropped_total_));
    dropped_unreported_ = 0;
    last_drop_report_ms_ = now;
}

void forward_outbox::report_at_stop() {
    std::lock_guard<std::mutex> l(mutex_);
    report_drops_locked(true);
    if (records_.isOpen() && !pending_.empty())
        print_(QStringLiteral("Forwarding: %1 record(s) wait in the outbox for the office")
                   .arg(pending_.size()));
}

int forward_outbox::length() const {
    std::lock_guard<std::mutex> l(mutex_);
    return int(pending_.size());
}

bool forward_outbox::next_after(qint64 seq, entry* out) {
    std::lock_guard<std::mutex> l(mutex_);
    // upper_bound finds the first waiting number above seq; seq 0 therefore gives the oldest
    // record.
    auto it = pending_.upper_bound(seq);
    while (it != pending_.end()) {
        QByteArray line;
        if (read_line_locked(it->second, &line) && parse_record_line(line, out, false))
            return true;
        // It was whole when queued; a record that can't be read back can't be sent either.
        print_(QStringLiteral("Forwarding: outbox record %1 can not be read back; dropped")
                   .arg(it->first));
        // The unreadable record is acknowledged like a delivered one, so it is not read again at
        // the next open; the search then goes on with the next one.
        live_bytes_ -= it->second.length;
        acks_to_write_.push_back(it->first);
        it = pending_.erase(it);
    }
    return false;
}

bool forward_outbox::mark_delivered(qint64 seq) {
    std::lock_guard<std::mutex> l(mutex_);
    const auto it = pending_.find(seq);
    // An unknown number, or one already acknowledged or dropped, changes nothing and gives false.
    if (it == pending_.end())
        return false;
    live_bytes_ -= it->second.length;
    pending_.erase(it);
    acks_to_write_.push_back(seq);
    return true;
}

int forward_outbox::mark_delivered_through(qint64 seq) {
    std::lock_guard<std::mutex> l(mutex_);
    int removed = 0;
    // Waiting numbers are removed from the oldest up, stopping at the first one above seq; the
    // count of removed records is returned.
    while (!pending_.empty() && pending_.begin()->first <= seq) {
        live_bytes_ -= pending_.begin()->second.length;
        acks_to_write_.push_back(pending_.begin()->first);
        pending_.erase(pending_.begin());
        ++removed;
    }
    return removed;
}

qint64 forward_outbox::first_waiting() const {
    std::lock_guard<std::mutex> l(mutex_);
    // With nothing waiting, this is the number the next append will get.
    return pending_.empty() ? next_seq_ : pending_.begin()->first;
}

qint64 forward_outbox::next_seq() const {
    std::lock_guard<std::mutex> l(mutex_);
    return next_seq_;
}

void forward_outbox::renumber_after(qint64 floor) {
    std::lock_guard<std::mutex> l(mutex_);
    // Nothing to do when numbers already lie above floor. It is also refused when the waiting
    // records, numbered from floor + 1, could reach largest_seq.
    if (!records_.isOpen() || floor < next_seq_ ||
        floor >= largest_seq - 1 - qint64(pending_.size()))
        return;
    write_acks_locked();
    // Renumbering goes on only once every queued acknowledgement has reached the journal, the same
    // order compact_locked keeps.
    if (!acks_to_write_.empty())
        return;
    if (pending_.empty()) {
        next_seq_ = floor + 1;
        return;
    }
    // For example, next_seq_ 5 with 3 and 4 waiting and floor 100: the records become 101 and 102,
    // and next_seq_ becomes 103.
    if (rewrite_locked(floor + 1))
        next_seq_ = floor + 1 + qint64(pending_.size());
}

void forward_outbox::flush() {
    int fd = -1;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!records_.isOpen())
            return;
        const qint64 now = clock_.utc_ms();
        // Syncs at most once per sync_interval_ms. A clock that went back (now below the last
        // sync) syncs at once instead of waiting.
        if (unsynced_ && (now - last_sync_ms_ >= sync_interval_ms || now < last_sync_ms_)) {
            // The handle is taken under the lock, so the sync below works on the file as it was
            // then.
            fd = records_.handle();
            unsynced_ = false;
            last_sync_ms_ = now;
        }
    }
    // The disk wait happens without the lock, so appends go on meanwhile (an append during the
    // sync marks the file unsynced again). Only this thread closes or replaces the file.
    if (fd >= 0 && !sync_to_disk(fd)) {
        std::lock_guard<std::mutex> l(mutex_);
        report_error_locked(QStringLiteral("Forwarding: can not sync the outbox to the disk"));
    }
    std::lock_guard<std::mutex> l(mutex_);
    // The order matters: compact_locked does nothing while acknowledgements are still unwritten.
    write_acks_locked();
    compact_locked();
    report_drops_locked();
}

void forward_outbox::write_acks_locked() {
    if (acks_to_write_.empty() || !acked_.isOpen())
        return;
    QByteArray text;
    for (qint64 seq : acks_to_write_)
        text += QByteArray::number(seq) + '\n';
    // A short write is cut back to this size, so the journal holds no half number. The numbers
    // stay queued, and the next flush tries again.
    const qint64 before = acked_.size();
    if (acked_.write(text) != text.size()) {
        acked_.resize(before);
        report_error_locked(QStringLiteral("Forwarding: can not record acknowledgements: %1")
                                .arg(acked_.errorString()));
        return;
    }
    acks_to_write_.clear();
}

void forward_outbox::compact_locked() {
    if (!acks_to_write_.empty())
        return; // the journal must hold every acknowledgement before records go
    if (pending_.empty()) {
        // Records first: acknowledgements of records that are gone do no harm, the reverse
        // would send everything again. The last number stays, so that numbers only grow.
        if (file_bytes_ > 0 && records_.resize(0))
            file_bytes_ = 0;
        if (file_bytes_ == 0)
            keep_only_last_number_locked();
        return;
    }
    // Dead bytes are the lines of acknowledged records still in the file. A 3 MiB file with 1 MiB
    // live (2 MiB dead) is rewritten; with 2 MiB live (1 MiB dead, below the live bytes) it is
    // not.
    const qint64 dead = file_bytes_ - live_bytes_;
    if (dead < compaction_floor_bytes || dead < live_bytes_)
        return;
    rewrite_locked(0);
}

// acked.log shrinks to the last number given, unless that record still waits.
void forward_outbox::keep_only_last_number_locked() {
    // For example, with next_seq_ 43 and record 42 not waiting, the journal becomes "42\n", and a
    // restart continues at 43.
    const QByteArray last = QByteArray::number(next_seq_ - 1) + '\n';
    // Nothing was ever numbered, or the last record still waits. Its number is then kept out of
    // the journal, which is only emptied once nothing waits.
    if (next_seq_ <= 1 || pending_.count(next_seq_ - 1)) {
        if (pending_.empty() && acked_.size() > 0)
            acked_.resize(0);
        return;
    }
    // A journal already of exactly that length is left as it is.
    if (acked_.size() == last.size())
        return;
    // If the number cannot be written, the journal is left empty rather than holding part of it.
    if (acked_.resize(0) && acked_.write(last) != last.size())
        acked_.resize(0);
}

// Writes the waiting records into a new records.log; first_seq > 0 numbers them again from it.
bool forward_outbox::rewrite_locked(qint64 first_seq) {
    const QString path = records_.fileName();
    // QSaveFile writes into a separate file and replaces records.log only at commit, so any
    // failure leaves the old file whole. The lines are read from the old file through records_
    // while it is still open.
    QSaveFile out(path);
    std::map<qint64, span> moved;
    qint64 offset = 0;
    qint64 seq = first_seq;
    bool ok = out.open(QIODevice::WriteOnly);
    for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
        QByteArray line;
        ok = read_line_locked(it->second, &line);
        if (ok && first_seq > 0)
            line = QByteArray::number(seq) + line.mid(line.indexOf(' '));
        ok = ok && out.write(line) == line.size();
        moved[first_seq > 0 ? seq++ : it->first] = span{offset, int(line.size())};
        offset += line.size();
    }
    if (!ok || !out.commit()) {
        report_error_locked(
            QStringLiteral("Forwarding: can not rewrite the outbox: %1").arg(out.errorString()));
        return false;
    }
    records_.close();
    // The handle still refers to the replaced file, so it is opened again on the new one at the
    // same path.
    if (!records_.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        report_error_locked(QStringLiteral("Forwarding: can not reopen the outbox: %1")
                                .arg(records_.errorString()));
        return false;
    }
    pending_.swap(moved);
    file_bytes_ = offset;
    live_bytes_ = offset;
    if (first_seq > 0)
        next_seq_ = seq;
    // Every line in the new file is waiting, so the old acknowledgements point at nothing. Only
    // the last number is kept.
    acked_.resize(0);
    keep_only_last_number_locked();
    return true;
}

bool forward_outbox::read_line_locked(const span& s, QByteArray* line) {
    // A span of length 0 or less, or a failed seek, reads nothing; a short read also gives false.
    if (s.length <= 0 || !records_.seek(s.offset))
        return false;
    *line = records_.read(s.length);
    return line->size() == s.length;
}

void forward_outbox::report_error_locked(const QString& text) {
    // The same error is printed once, until a different one comes or a successful open or append
    // clears it.
    if (text == last_error_)
        return;
    last_error_ = text;
    print_(text);
}
