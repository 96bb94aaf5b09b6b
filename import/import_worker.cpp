#include "import_worker.h"

#include "folders.h"
#include "record_line_check.h"
#include "record_sink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr int pass_interval_ms = 500;
// Lets the main window refresh its displays after each record.
constexpr int record_pause_ms = 200;
// The line buffer holds this many bytes with the terminating zero; a longer line is read in
// pieces.
constexpr qint64 line_buffer_bytes = 10000;
// A file changed this recently may still be being copied or saved into the folder: importing
// it now would log part of it. The pass stops at it and takes it up once it has been left
// alone this long.
constexpr qint64 settle_ms = 2000;
constexpr int min_name_length = 3;
constexpr qint64 min_size = 5;
// The fixed columns: record number, date and time.
constexpr int time_column = 2;
// A file that has been gone from the folder this long is forgotten by the journal.
constexpr qint64 forget_after_s = 90 * 24 * 3600;

QString text_or(const QString& text, const QString& fallback) {
    return text.isEmpty() ? fallback : text;
}

QByteArray read_head(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.read(journal_head_bytes) : QByteArray();
}

QStringList fields_of(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line).split(QLatin1Char(','));
}

} // namespace

import_worker::import_worker(record_sink& records, core_clock& clock, QObject* parent)
    : worker_thread(parent)
    , records_(records)
    , clock_(clock) {
    settings_.set_file(folder_path(QStringLiteral("fileio.xml"), config_folder));
    settings_.load();
    journal_found_ = journal_.load();
}

import_worker::~import_worker() {
    stop_worker();
}

void import_worker::set_import_enabled(bool on) {
    enable_flag_ = on ? 1 : 0;
    if (on && !isRunning())
        start(QThread::InheritPriority);
    requests_.post([] {}); // wakes the worker
}

bool import_worker::keep_going() const {
    return enable_flag_.load() != 0 && !requests_.stop_requested();
}

void import_worker::run() {
    while (!requests_.stop_requested()) {
        requests_.run_all();
        if (!keep_going()) {
            requests_.wait(); // switched off: sleep until switched on or stopped
            continue;
        }
        requests_.wait(std::chrono::milliseconds(pass_interval_ms));
        requests_.run_all();
        if (keep_going())
            run_pass();
    }
    mark_done();
}

void import_worker::print(const QString& line) {
    Q_EMIT printline(line + QStringLiteral("\r\n"));
}

// Why a file of the folder will never be imported, or empty.
QString import_worker::refusal(const QFileInfo& entry, const QString& filter) const {
    if (entry.fileName().size() < min_name_length)
        return QStringLiteral("its name is shorter than %1 characters").arg(min_name_length);
    if (!entry.fileName().contains(filter, Qt::CaseSensitive))
        return QStringLiteral("its name does not contain \"%1\"").arg(filter);
    if (entry.size() < min_size)
        return QStringLiteral("it has less than %1 bytes").arg(min_size);
    return QString();
}

void import_worker::report_once(const QFileInfo& entry, const QString& why) {
    const QString key = entry.filePath() + QLatin1Char('\n') + why;
    if (reported_.contains(key))
        return;
    reported_.insert(key);
    print(QStringLiteral("Import: %1 is not imported: %2").arg(entry.fileName(), why));
}

// A folder tree from before the journal (or a journal that can't be read): the files as old as
// "proc_time" were imported whole by then (or passed over for good), so they are not imported
// again.
void import_worker::take_over_earlier_imports(const QFileInfoList& entries, const QString& filter) {
    journal_found_ = true;
    const qint64 processed = last_processed_.load();
    // A journal spoiled (by hand, or by a disk that lost its last write) is not a reason to
    // import the whole folder again.
    if (QFileInfo::exists(journal_.path()))
        print(QStringLiteral("Import journal %1 could not be read to its end: the files no newer "
                             "than proc_time count as imported")
                  .arg(journal_.path()));
    if (processed <= 0)
        return;
    for (const QFileInfo& entry : entries) {
        if (!refusal(entry, filter).isEmpty() || journal_.find(entry.filePath()) ||
            entry.lastModified().toSecsSinceEpoch() > processed)
            continue;
        bool ok = false;
        const QByteArray head = read_head(entry.filePath(), &ok);
        if (!ok)
            continue;
        journal_entry e;
        e.path = entry.filePath();
        e.size = entry.size();
        e.modified = entry.lastModified().toMSecsSinceEpoch();
        e.head = head.size();
        e.hash = head_hash(head);
        e.offset = entry.size();
        e.taken = clock_.utc_seconds();
        journal_.put(e);
    }
    save_journal();
}

bool import_worker::run_pass() {
    const QString folder =
        text_or(settings_.get(QStringLiteral("imp_dir")), default_import_folder());
    const QString filter = settings_.get(QStringLiteral("imp_filter"));
    const QString enabled = text_or(settings_.get(QStringLiteral("imp_en")), QStringLiteral("0"));
    bool ok = false;
    const qint64 stored_time = settings_.get(QStringLiteral("proc_time")).trimmed().toLongLong(&ok);
    last_processed_ = ok ? stored_time : 0;
    if (enabled == QLatin1String("0"))
        return false;
    // The default folder is ours to make, so that a user has a place to drop files into.
    if (folder == default_import_folder())
        QDir().mkpath(folder);

    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (!journal_found_)
        take_over_earlier_imports(entries, filter);
    const qint64 now_ms = clock_.utc_ms();
    QVector<candidate> candidates;
    for (const QFileInfo& entry : entries) {
        if (!keep_going())
            return false;
        if (!entry.exists())
            continue;
        const qint64 age_ms = now_ms - entry.lastModified().toMSecsSinceEpoch();
        const QString why = refusal(entry, filter);
        if (!why.isEmpty()) {
            // A file just made may not have its bytes yet.
            if (age_ms < 0 || age_ms >= settle_ms)
                report_once(entry, why);
            continue;
        }
        const journal_entry* known = journal_.find(entry.filePath());
        // Most files of the folder were read to their end and have not been touched since.
        if (known && known->size == entry.size() && known->offset >= entry.size() &&
            known->modified == entry.lastModified().toMSecsSinceEpoch())
            continue;
        candidate c;
        c.info = entry;
        c.head = read_head(entry.filePath(), &ok);
        if (!ok) {
            report_once(entry, QStringLiteral("it can not be read"));
            continue;
        }
        c.need = need_of(known, c.head, entry.size());
        if (c.need != import_need::nothing) {
            candidates.append(c);
        } else if (known) {
            // Touched without a new line: known by its new time, so it is not opened again.
            journal_entry e = *known;
            e.modified = entry.lastModified().toMSecsSinceEpoch();
            journal_.put(e);
            save_journal();
        }
    }
    if (candidates.isEmpty())
        return false;
    // Oldest first; files of the same second in the order of their names.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& a, const candidate& b) {
                         return a.info.lastModified().toSecsSinceEpoch() <
                                b.info.lastModified().toSecsSinceEpoch();
                     });
    const candidate& oldest = candidates.first();
    // A time ahead of the clock says nothing about copying: such a file is taken as it is.
    const qint64 age_ms = now_ms - oldest.info.lastModified().toMSecsSinceEpoch();
    if (age_ms >= 0 && age_ms < settle_ms)
        return false;
    const qint64 modified = oldest.info.lastModified().toSecsSinceEpoch();
    if (modified > last_processed_.load()) {
        settings_.set(QStringLiteral("proc_time"), QString::number(modified));
        settings_.save([this](const QString& line) { print(line); });
        last_processed_ = modified;
    }
    import_file(oldest);
    return true;
}

// The journal is written before every record: when it can't be, the import goes on (the
// records matter more) and the console says so once, until it can again.
void import_worker::save_journal() {
    QString failure;
    journal_.save([&failure](const QString& line) { failure = line; });
    if (failure.isEmpty()) {
        if (journal_failing_)
            print(QStringLiteral("Import journal written again"));
        journal_failing_ = false;
    } else if (!journal_failing_) {
        journal_failing_ = true;
        print(QStringLiteral("Import journal error: %1 (a restart may import records of the "
                             "file being imported again)")
                  .arg(failure));
    }
}

// Every record of a file gets the same columns: as many as its widest record line has, or
// as the variable list names, whichever is more.
int import_worker::record_last_column(QFile& file) const {
    int widest = 0;
    file.seek(0);
    while (!file.atEnd()) {
        const QStringList fields = fields_of(file.readLine(line_buffer_bytes));
        if (is_record_number(fields.first()))
            widest = qMax(widest, int(fields.size()));
    }
    return qMax(qMax(widest - 1, records_.last_named_column()), time_column);
}

void import_worker::import_file(const candidate& c) {
    const QString path = c.info.filePath();
    const QString name = c.info.fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report_once(c.info, QStringLiteral("it can not be read: %1").arg(file.errorString()));
        return;
    }
    const journal_entry* known = journal_.find(path);
    const bool shorter = known && c.info.size() < known->offset;
    journal_entry e;
    if (c.need == import_need::rest)
        e = *known;
    const bool grown = c.need == import_need::rest && c.info.size() > e.size;
    e.path = path;
    e.size = c.info.size();
    e.modified = c.info.lastModified().toMSecsSinceEpoch();
    e.head = c.head.size();
    e.hash = head_hash(c.head);
    e.taken = clock_.utc_seconds();
    e.next = -1;
    switch (c.need) {
    case import_need::changed:
        print(QStringLiteral("Importing %1: it changed since it was imported (%2), so it is "
                             "imported as a new file")
                  .arg(name, shorter ? QStringLiteral("it is shorter now")
                                     : QStringLiteral("its first lines differ")));
        break;
    case import_need::rest:
        print(QStringLiteral("Importing %1 from line %2 (%3)")
                  .arg(name)
                  .arg(e.line + 1)
                  .arg(grown ? QStringLiteral("it has grown since it was imported")
                             : QStringLiteral("where the import stopped")));
        break;
    default:
        print(QStringLiteral("Importing %1").arg(name));
        break;
    }
    const int last = record_last_column(file);
    // A file taken over from before the journal knows its offset only.
    if (e.line == 0 && e.offset > 0) {
        file.seek(0);
        e.line = int(file.read(e.offset).count('\n'));
    }
    file.seek(e.offset);
    const QString log_path = folder_path(records_.log_file_name(), log_folder);
    int imported = 0;
    int not_records = 0;
    int bad = 0;
    QString first_bad;
    for (int i = 0; i < max_lines && keep_going(); ++i) {
        const QByteArray line = file.readLine(line_buffer_bytes);
        if (line.isEmpty()) // the end (an empty line still holds its line feed)
            break;
        const int line_number = e.line + 1;
        const qint64 after = file.pos();
        const QStringList fields = fields_of(line);
        bool logged = false;
        if (!is_record_number(fields.first())) {
            ++not_records;
        } else if (const QString problem = date_time_problem(fields); !problem.isEmpty()) {
            if (bad++ == 0)
                first_bad = QStringLiteral("line %1: %2").arg(line_number).arg(problem);
        } else {
            // If the recorder goes down now, the log's size tells whether this record is in.
            e.next = after;
            e.next_line = line_number;
            e.log = log_path;
            e.log_size = QFileInfo(log_path).size();
            journal_.put(e);
            save_journal();
            records_.store_record(fields, last);
            e.next = -1;
            logged = true;
            ++imported;
        }
        e.offset = after;
        e.line = line_number;
        if (logged) {
            Q_EMIT end_of_log();
            clock_.sleep_ms(record_pause_ms);
        }
    }
    journal_.forget_gone(clock_.utc_seconds() - forget_after_s);
    journal_.put(e);
    save_journal();
    if (bad > 0)
        print(QStringLiteral("%1: %2 line%3 skipped: %4")
                  .arg(name)
                  .arg(bad)
                  .arg(bad == 1 ? QString() : QStringLiteral("s"))
                  .arg(first_bad));
    print(QStringLiteral("Imported %1 records from %2%3")
              .arg(imported)
              .arg(name)
              .arg(not_records > 0
                       ? QStringLiteral(" (%1 lines without a record number)").arg(not_records)
                       : QString()));
}
