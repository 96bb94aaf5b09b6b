#include "import_worker.h"

#include "folders.h"
#include "record_sink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int pass_interval_ms = 500;
// Lets the main window refresh its displays after each record.
constexpr int record_pause_ms = 200;
// The line buffer holds this many bytes with the terminating zero; a longer line is read in
// pieces.
constexpr qint64 line_buffer_bytes = 10000;
// A file changed this recently may still be being copied or saved into the folder: importing
// it now would log part of it, and the rest (with the first part again) when it is complete.
// The pass stops at it and takes it up once it has been left alone this long.
constexpr qint64 settle_ms = 2000;
constexpr int min_name_length = 3;
constexpr qint64 min_size = 5;
constexpr int lowest_record = -1;
constexpr int highest_record = 1000000;

QString text_or(const QString& text, const QString& fallback) {
    return text.isEmpty() ? fallback : text;
}

// A record line starts with its number.
bool is_record_number(const QString& field) {
    bool ok = false;
    const int n = field.trimmed().toInt(&ok);
    return ok && n >= lowest_record && n <= highest_record;
}

} // namespace

import_worker::import_worker(record_sink& records, core_clock& clock, QObject* parent)
    : worker_thread(parent)
    , records_(records)
    , clock_(clock) {
    settings_.set_file(folder_path(QStringLiteral("fileio.xml"), config_folder));
    settings_.load();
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
    for (const QFileInfo& entry : entries) {
        if (!entry.exists() || entry.fileName().size() < min_name_length ||
            entry.size() < min_size || !entry.fileName().contains(filter, Qt::CaseSensitive))
            continue;
        if (!keep_going())
            return false;
        const qint64 modified = entry.lastModified().toSecsSinceEpoch();
        if (modified <= last_processed_.load())
            continue;
        // A time ahead of the clock says nothing about copying: such a file is taken as it is.
        const qint64 age_ms = clock_.utc_ms() - entry.lastModified().toMSecsSinceEpoch();
        if (age_ms >= 0 && age_ms < settle_ms)
            return false;
        // Recorded before reading: a file that cannot be read is not tried again and again.
        settings_.set(QStringLiteral("proc_time"), QString::number(modified));
        settings_.save(
            [this](const QString& line) { Q_EMIT printline(line + QStringLiteral("\r\n")); });
        last_processed_ = modified;
        import_file(entry.filePath());
        return true;
    }
    return false;
}

void import_worker::import_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Q_EMIT printline(
            QStringLiteral("Import: %1 cannot be read: %2\r\n").arg(path, file.errorString()));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    Q_EMIT printline(QStringLiteral("Importing %1\r\n").arg(name));
    int imported = 0;
    int skipped = 0;
    for (int i = 0; i < max_lines && keep_going(); ++i) {
        QByteArray line = file.readLine(line_buffer_bytes);
        if (line.isEmpty()) // the end (an empty line still holds its line feed)
            break;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(','));
        if (!is_record_number(fields.first())) {
            ++skipped;
            continue;
        }
        records_.store_record(fields, last_column);
        ++imported;
        Q_EMIT end_of_log();
        clock_.sleep_ms(record_pause_ms);
    }
    Q_EMIT printline(QStringLiteral("Imported %1 records from %2 (%3 lines skipped)\r\n")
                         .arg(imported)
                         .arg(name)
                         .arg(skipped));
}
