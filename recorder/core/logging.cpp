// The logging cycle: start and stop, the cycle on the interval grid, the log file, the
// current-values file, and the time and status texts.

#include "folders.h"
#include "sdi12_core.h"
#include "tcp_link.h"
#include "varlist.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <charconv>

namespace {

// The last column write_log_record accepts; write_external_record stops at 200.
constexpr int max_own_column = 240;
constexpr int max_external_column = 200;
constexpr int fallback_interval_s = 60;

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

QString log_file_path(const QString& name) {
    return folder_path(name, log_folder);
}

// "%.6f" as the C library prints it (ties to even: 123456.7890625 gives ...789062), but
// independent of the desktop's decimal separator.
QByteArray fixed6(double v) {
    // Large enough for the largest double in fixed notation, about 309 integer digits plus six
    // decimals.
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return QByteArray(buf, int(result.ptr - buf));
}

} // namespace

// An interval read from a hand-edited file may be 0 or negative; the grid needs a positive one,
// and the default minute is the safe choice (one record a second could fill a disk).
static int effective_interval(int interval) {
    return interval > 0 ? interval : fallback_interval_s;
}

// kind 1 gives "d Mon yyyy, hh:mm:ss" for the record line, 2 and 3 give the log file name
// "yyyyMMdd_hhmm" with .txt or .csv, 4 gives "hh:mm:ss", and 10 gives "Ddd, d Mon yyyy"; any other
// kind gives an empty text.
QString sdi12_core::time_text(qint64 seconds, int kind) const {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    const QDate d = t.date();
    const QTime h = t.time();
    const QString month = QLatin1String(month_names[qBound(1, d.month(), 12) - 1]);
    switch (kind) {
    case 1:
        return QString::asprintf("%d %s %d, %02d:%02d:%02d", d.day(), qPrintable(month), d.year(),
                                 h.hour(), h.minute(), h.second());
    case 2:
    case 3:
        return QString::asprintf("%d%02d%02d_%02d%02d.%s", d.year(), d.month(), d.day(), h.hour(),
                                 h.minute(), kind == 2 ? "txt" : "csv");
    case 4:
        return QString::asprintf("%02d:%02d:%02d", h.hour(), h.minute(), h.second());
    case 10:
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday), and % 7 turns Sunday into index 0.
        return QString::asprintf("%s, %d %s %d", day_names[d.dayOfWeek() % 7], d.day(),
                                 qPrintable(month), d.year());
    default:
        return QString();
    }
}

void sdi12_core::do_start_stop_logging(int on) {
    if (on == 0) {
        mode = mode_idle;
        // With step 0, logging_step only counts and reads bytes.
        step_ = 0;
        print(QStringLiteral("Stop"));
        stop_text_.assign(time_text(clock_.utc_seconds(), 4));
        return;
    }
    // Requests run between two steps, so no step is in progress while the cycle is reset.
    run_flag = 0;
    do_open_link();
    mode = mode_logging;
    step_ = 100;
    cells_.assign(cell_state{});
    record_counter = 0;
    // Values of cells 0 to 999 are cleared, so the first record holds no values left from an
    // earlier run.
    for (int i = 0; i < 1000; ++i)
        set_value(i, 0);
    if (LogInterval.load() <= 0)
        print(QStringLiteral("Log interval %1 s is not usable, logging every %2 s")
                  .arg(LogInterval.load())
                  .arg(fallback_interval_s));
    print(QStringLiteral("Start"));
    run_flag = 1;
}

void sdi12_core::cycle_start() {
    program_reset();
    step_ = 1;
    log_time = clock_.utc_seconds();
    print(time_text(log_time, 1) + QStringLiteral(" : Gathering Data"));
    byte_count_ = 0;
    // Both counters restart each cycle; line_mark_ is set from line_count_ at every fetch, so the
    // reset does not fake a reply.
    line_count_ = 0;
    // A network converter that dropped the connection would leave every later record stale.
    if (CommMode.load() == 5 && !(tcp_ && tcp_->is_connected())) {
        print(QStringLiteral("Connecting to %1").arg(port_text()));
        connect_tcp();
    }
}

void sdi12_core::cycle_end() {
    if (formula_pass_)
        formula_pass_();
    // The highest cell written in this cycle decides the record's last column.
    write_log_record(cells_.with([](const cell_state& c) { return c.highest; }));
    const QString counter = QString::number(record_counter.load());
    const QString date = time_text(log_time, 10);
    const QString time = time_text(log_time, 4);
    varlist.with([&](QVector<var_itm>& table) {
        const QString texts[3] = {counter, date, time};
        for (int i = 0; i < 3 && i < table.size(); ++i)
            table[i].value_text = texts[i];
    });
    const qint64 interval = effective_interval(LogInterval.load());
    // The next log time is the next multiple of the interval strictly after now, in UTC seconds.
    // For example, interval 60 at second 125 gives 180.
    next_log_time_ = interval * (clock_.utc_seconds() / interval + 1);
    Q_EMIT end_of_log();
    // Step 105 waits for cycle_due, then starts the next cycle.
    step_ = 105;
}

// Writes one name per column from 0 to last, each followed by a comma, so the header ends with a
// comma before CRLF. Names over 100 characters are reported but only cut at 200.
QByteArray sdi12_core::header_line(int last) const {
    QByteArray header;
    bool too_long = false;
    varlist.with([&](const QVector<var_itm>& table) {
        for (int i = 0; i <= last; ++i) {
            QString name = i < table.size() ? table.at(i).name : QString();
            if (name.size() > 100) {
                too_long = true;
                name.truncate(200);
            }
            header += name.toUtf8() + ',';
        }
    });
    if (too_long)
        print(QStringLiteral("Length Error"));
    return header + "\r\n";
}

// Starts at column 3 because columns 0 to 2 hold the counter, date and time. Each value is rounded
// to float first, so 1.1 is written as 1.100000.
QByteArray sdi12_core::value_fields(int last) const {
    QByteArray fields;
    varlist.with([&](const QVector<var_itm>& table) {
        for (int i = 3; i <= last; ++i) {
            const double v = i < table.size() ? table.at(i).value : 0.0;
            fields += ',' + fixed6(static_cast<double>(static_cast<float>(v)));
        }
    });
    return fields;
}

// The file is opened anew for each write and appended to; a short write counts as failure.
bool sdi12_core::append_to_log(const QByteArray& text) {
    QFile file(log_file_path(log_file_name()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size()) {
        print(QStringLiteral("Log file error: %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

// The mutex keeps own and external records from interleaving. A record counter of 0 means the
// first record since the start, so a header goes into the log at every start. The current-values
// file holds only the latest line. The counter is raised after announce_record, so the first
// record is number 0.
void sdi12_core::write_log_record(int last) {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    if (last > max_own_column) {
        print(QStringLiteral("Column Error"));
        return;
    }
    cells_.with([last](cell_state& c) { c.highest = last; });
    const QByteArray line = QByteArray::number(record_counter.load()) + ',' +
                            time_text(log_time, 1).toLatin1() + value_fields(last) + "\r\n";
    append_to_log(record_counter.load() == 0 ? header_line(last) + line : line);

    QSaveFile current(current_values_path());
    current.setDirectWriteFallback(true);
    if (!current.open(QIODevice::WriteOnly) || current.write(line) != line.size() ||
        !current.commit())
        print(QStringLiteral("Current-values file error: %1: %2")
                  .arg(current.fileName(), current.errorString()));
    announce_record(line, last, log_time.load());
    ++record_counter;
}

// Columns 0 to 2 are taken as given texts, and announce_record gets -1 for the time. The record is
// announced and counted even when the log write fails; then -1 is returned.
int sdi12_core::write_external_record(int last) {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    if (last > max_external_column) {
        print(QStringLiteral("Column Error"));
        return -1;
    }
    cells_.with([last](cell_state& c) { c.highest = last; });
    const QByteArray line = column_text(0).toUtf8() + ',' + column_text(1).toUtf8() + ',' +
                            column_text(2).toUtf8() + value_fields(last) + "\r\n";
    const bool ok = append_to_log(record_counter.load() == 0 ? header_line(last) + line : line);
    announce_record(line, last, -1);
    ++record_counter;
    return ok ? 0 : -1;
}

// The new name keeps the current kind: a name containing .csv stays csv, anything else becomes
// txt.
void sdi12_core::new_log_file_name() {
    const bool csv = log_file_name().contains(QLatin1String(".csv"));
    set_log_file_name(time_text(clock_.utc_seconds(), csv ? 3 : 2));
}

QString sdi12_core::status_text(int kind) const {
    switch (kind) {
    case 0:
        return time_text(log_time.load(), 4);
    case 1:
        // This is the last log time plus the interval, not next_log_time_, so it can differ from
        // the grid time the cycle actually waits for.
        return time_text(log_time.load() + effective_interval(LogInterval.load()), 4);
    case 10:
        return QString::number(record_counter.load());
    case 20: {
        QString text = QStringLiteral("Logging ");
        if (mode_name() == QLatin1String("LOGGING")) {
            text += QStringLiteral("Y") + QStringLiteral("      Current record:") +
                    status_text(10) + QStringLiteral(" at: ") + status_text(0) +
                    QStringLiteral("      Next Log ") + status_text(1);
        } else {
            text += QStringLiteral("N");
            const QString stopped = stop_text();
            // A stop text of one character or less is not shown.
            if (stopped.size() > 1)
                text += QStringLiteral("     Stopped at ") + stopped;
        }
        return text;
    }
    default:
        return QString();
    }
}
