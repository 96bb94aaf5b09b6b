#include "log_appender.h"

#include "folders.h"

#include <QDir>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace {

// Qt marks a full disk as a resource error when a write fails outright; a file that can't even
// be created on a full disk only carries the system's text.
bool means_disk_full(const QFile& file) {
    return file.error() == QFileDevice::ResourceError ||
           file.errorString() == QString::fromLocal8Bit(std::strerror(ENOSPC));
}

QString lower_first(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

QString size_text(qint64 bytes) {
    return bytes >= (1 << 20) ? QStringLiteral("%1 MB").arg(bytes >> 20)
                              : QStringLiteral("%1 kB").arg(bytes >> 10);
}

QString records_text(int n) {
    return n == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(n);
}

// The records among lines of a log: every line but the headers.
int record_count(const QByteArray& lines) {
    int n = 0;
    for (const QByteArray& line : lines.split('\n'))
        n += !line.trimmed().isEmpty() && !line.startsWith("Record,") ? 1 : 0;
    return n;
}

} // namespace

bool append_whole(QFile& file, const QByteArray& bytes, QString* reason, bool* disk_full) {
    const qint64 before = file.size();
    qint64 done = 0;
    // A write that gets only part through (the disk filled up during it) is asked for the rest;
    // the second attempt then fails with the system's reason.
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done == bytes.size() && file.flush())
        return true;
    if (reason)
        *reason = file.errorString();
    if (disk_full)
        *disk_full = means_disk_full(file);
    // Cut back whatever part of the line got through, so that the file holds whole lines only
    // and the next write starts on a fresh line.
    if (done > 0 && before >= 0)
        file.resize(before);
    return false;
}

log_appender::log_appender(header_maker header, reporter report)
    : header_(std::move(header))
    , report_(std::move(report)) {}

void log_appender::set_file_maker(file_maker maker) {
    make_file_ = std::move(maker);
}

bool log_appender::append(record r) {
    waiting_bytes_ += r.line.size();
    waiting_.push_back({std::move(r), QString(), 0});
    if (write_waiting())
        return true;
    drop_oldest();
    return false;
}

bool log_appender::write_waiting() {
    int written = 0;
    QString path;
    while (!waiting_.empty()) {
        failure why;
        const QString name = waiting_.front().name;
        const std::unique_ptr<QFile> file = open(name, why);
        if (!file) {
            failed(why);
            return false;
        }
        path = file->fileName();
        // The records of one file go out through one opening, each in its own checked write.
        while (!waiting_.empty() && waiting_.front().name == name) {
            if (!write_front(*file, why)) {
                failed(why);
                return false;
            }
            spooled(waiting_.front());
            waiting_bytes_ -= waiting_.front().line.size();
            waiting_.pop_front();
            ++written;
        }
    }
    succeeded(path, written);
    return true;
}

std::unique_ptr<QFile> log_appender::open(const QString& name, failure& why) {
    why.path = folder_path(name, log_folder);
    const QString bad_name = log_file_name_problem(name);
    if (!bad_name.isEmpty()) {
        why.reason = bad_name;
        why.short_reason = QStringLiteral("file name not allowed");
        return nullptr;
    }
    const QString outside = outside_tree_problem(why.path);
    if (!outside.isEmpty()) {
        why.reason = outside;
        why.short_reason = QStringLiteral("the file is a link out of the folder tree");
        return nullptr;
    }
    std::unique_ptr<QFile> file =
        make_file_ ? make_file_(why.path) : std::make_unique<QFile>(why.path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        why.reason = file->errorString();
        why.short_reason =
            means_disk_full(*file) ? QStringLiteral("disk full") : lower_first(why.reason);
        return nullptr;
    }
    return file;
}

bool log_appender::write_front(QFile& file, failure& why) {
    const waiting_record& r = waiting_.front();
    // A new or emptied file (a first start, or a script that moved the log away) gets its
    // header whatever the record number; so does the first record after every start.
    QByteArray bytes;
    if (r.spool.isEmpty() && (r.first || file.size() == 0))
        bytes = header_(r.last);
    bytes += r.line;
    bool full = false;
    if (append_whole(file, bytes, &why.reason, &full))
        return true;
    why.short_reason = full ? QStringLiteral("disk full") : lower_first(why.reason);
    return false;
}

void log_appender::failed(const failure& why) {
    short_reason_ = why.short_reason;
    if (in_episode_)
        return;
    in_episode_ = true;
    report_(QStringLiteral("Log file error: %1: %2. Records are kept in memory and appended when "
                           "the file can be written again.")
                .arg(why.path, why.reason));
}

void log_appender::succeeded(const QString& path, int written) {
    if (!in_episode_)
        return;
    QString line = QStringLiteral("Log file written again: %1 appended to %2")
                       .arg(records_text(written), path);
    if (lost_ > 0)
        line += QStringLiteral("; %1 lost while it could not be written").arg(records_text(lost_));
    report_(line);
    in_episode_ = false;
    dropping_reported_ = false;
    lost_ = 0;
}

void log_appender::drop_oldest() {
    while (waiting_bytes_ > max_waiting_bytes && waiting_.size() > 1) {
        if (!dropping_reported_) {
            dropping_reported_ = true;
            report_(QStringLiteral("Log file error: the records waiting to be written fill the "
                                   "%1 kept for them; from now on the oldest are dropped.")
                        .arg(size_text(max_waiting_bytes)));
        }
        waiting_bytes_ -= waiting_.front().line.size();
        waiting_.pop_front();
        ++lost_;
    }
}

QString log_appender::status() const {
    if (waiting_.empty())
        return QString();
    QString text = QStringLiteral("Log file error: %1 - %2 waiting")
                       .arg(short_reason_, records_text(int(waiting_.size())));
    if (lost_ > 0)
        text += QStringLiteral(", %1 lost").arg(lost_);
    return text;
}

// ---------------------------------------------------------------- kept over a stop

QByteArray log_appender::bytes_of(const waiting_record& r) {
    return (r.spool.isEmpty() && r.first ? header_(r.last) : QByteArray()) + r.line;
}

// A spool's lines are in the log: the spool goes, and the console says so.
void log_appender::spooled(const waiting_record& r) {
    if (r.spool.isEmpty())
        return;
    QFile::remove(r.spool);
    report_(QStringLiteral("%1 kept at the last stop appended to %2")
                .arg(records_text(r.spooled_records), folder_path(r.name, log_folder)));
}

void log_appender::spool_waiting() {
    // One spool per log file, holding every record that waits for it (those of an earlier
    // spool included, which is why it is written anew).
    std::deque<QString> names;
    for (const record& r : waiting_)
        if (std::find(names.begin(), names.end(), r.name) == names.end())
            names.push_back(r.name);
    for (const QString& name : names) {
        QByteArray bytes;
        int records = 0;
        for (const waiting_record& r : waiting_) {
            if (r.name != name)
                continue;
            bytes += bytes_of(r);
            records += r.spool.isEmpty() ? 1 : r.spooled_records;
        }
        const QString log_path = folder_path(name, log_folder);
        const QString spool = folder_path(name + spool_suffix(), log_folder);
        QString reason = log_file_name_problem(name);
        if (reason.isEmpty())
            reason = outside_tree_problem(spool);
        if (reason.isEmpty()) {
            std::unique_ptr<QFile> file =
                make_file_ ? make_file_(spool) : std::make_unique<QFile>(spool);
            if (file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                append_whole(*file, bytes, &reason)) {
                report_(QStringLiteral("%1 waiting for %2 are kept in %3 and go into the log at "
                                       "the next start")
                            .arg(records_text(records), log_path, spool));
                continue;
            }
            if (reason.isEmpty())
                reason = file->errorString();
            file->close();
            file->remove(); // a spool cut short would be taken for the whole
        }
        report_(QStringLiteral("%1 waiting for %2 are lost: %3 cannot be written either: %4")
                    .arg(records_text(records), log_path, spool, lower_first(reason)));
    }
    waiting_.clear();
    waiting_bytes_ = 0;
}

void log_appender::take_spools() {
    const QDir folder(folder_path(QString(), log_folder));
    const QStringList spools = folder.entryList({QLatin1Char('*') + spool_suffix()}, QDir::Files,
                                                QDir::Time | QDir::Reversed);
    std::deque<waiting_record> kept;
    for (const QString& spool_name : spools) {
        QFile file(folder.filePath(spool_name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray lines = file.readAll();
        waiting_record r;
        r.name = spool_name.left(spool_name.size() - spool_suffix().size());
        r.line = lines;
        r.spool = file.fileName();
        r.spooled_records = record_count(lines);
        waiting_bytes_ += lines.size();
        kept.push_back(std::move(r));
    }
    if (kept.empty())
        return;
    waiting_.insert(waiting_.begin(), kept.begin(), kept.end());
    write_waiting();
}
