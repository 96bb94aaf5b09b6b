// The logging cycle: start and stop, the cycle on the interval grid, the log file, the
// current-values file, and the time and status texts.

#include "folders.h"
#include "log_tail.h"
#include "record_text.h"
#include "resume_state.h"
#include "sdi12_core.h"
#include "tcp_link.h"
#include "variable_table.h"
#include "xml_files.h"

#include <QDateTime>

#include <cstdlib>
#include <limits>

namespace {

constexpr int max_own_column = 240;
constexpr int max_external_column = 200;
constexpr int fallback_interval_s = 60;
// A difference between the wall clock and the monotonic clock beyond this is a step of the
// wall clock (set by hand, or by NTP after a long time offline); NTP slews smaller errors.
constexpr qint64 clock_step_ms = 2000;

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

qint64 next_grid_point(qint64 seconds, int interval, bool local) {
    const auto grid_after = [interval](qint64 s) { return qint64(interval) * (s / interval + 1); };
    if (!local)
        return grid_after(seconds);
    const auto offset_at = [](qint64 t) {
        return QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).offsetFromUtc();
    };
    // The offset changes at most once within an interval: the point is on the grid of the offset
    // in force now, or of the one in force an interval later, whichever comes first and really
    // has that offset.
    qint64 next = -1;
    for (const int offset : {offset_at(seconds), offset_at(seconds + interval)}) {
        const qint64 t = grid_after(seconds + offset) - offset;
        if (t > seconds && offset_at(t) == offset && (next < 0 || t < next))
            next = t;
    }
    return next > 0 ? next : grid_after(seconds);
}

// An interval read from a hand-edited file may be 0 or negative; the grid needs a positive one,
// and the default minute is the safe choice (one record a second could fill a disk).
static int effective_interval(int interval) {
    return interval > 0 ? interval : fallback_interval_s;
}

// Local time, or UTC when "Record times in UTC" is on: the record lines, the date and time
// columns, new file names and the status line all tell the same time.
QString sdi12_core::time_text(qint64 seconds, int kind) const {
    const QDateTime t =
        QDateTime::fromSecsSinceEpoch(seconds, RecordUTC.load() ? Qt::UTC : Qt::LocalTime);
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
        return QString::asprintf("%s, %d %s %d", day_names[d.dayOfWeek() % 7], d.day(),
                                 qPrintable(month), d.year());
    default:
        return QString();
    }
}

void sdi12_core::do_start_stop_logging(int on) {
    if (on == 0) {
        const bool was_logging = mode.load() == mode_logging;
        mode = mode_idle;
        step_ = 0;
        print(QStringLiteral("Stop"));
        stop_text_.assign(time_text(clock_.utc_seconds(), 4));
        remember_logging(false);
        if (was_logging)
            report_health();
        // Records still waiting for the log file get another chance now rather than at the
        // next start, which may be much later or into another file.
        write_waiting_records();
        return;
    }
    begin_logging(false);
}

// A start, or a resume that continues the log file after the recorder ended while logging.
void sdi12_core::begin_logging(bool resume) {
    // Requests run between two steps, so no step is in progress while the cycle is reset.
    run_flag = 0;
    do_open_link();
    mode = mode_logging;
    step_ = 100;
    cells_.assign(cell_state{});
    int first_record = 0;
    bool header = true;
    if (resume)
        first_record = prepare_resumed_log(&header);
    {
        std::lock_guard<std::mutex> l(log_write_mutex_);
        record_counter = first_record;
        header_due_ = header;
    }
    start_record_columns();
    wall_ref_ms_ = clock_.utc_ms();
    monotonic_ref_ms_ = clock_.monotonic_ms();
    if (LogInterval.load() <= 0)
        print(QStringLiteral("Log interval %1 s is not usable, logging every %2 s")
                  .arg(LogInterval.load())
                  .arg(fallback_interval_s));
    if (resume)
        print(QStringLiteral("Resuming logging after a restart: %1 continues with record %2")
                  .arg(log_file_name())
                  .arg(first_record));
    print(QStringLiteral("Start"));
    remember_logging(true);
    run_flag = 1;
}

// Makes the log file ready to be continued: the record numbers go on from its last whole record,
// and it gets no second header (a file that is missing or empty still gets one). A line
// cut short when the recorder went down is ended first, so the next record is a line of its own.
// Returns the number of the next record.
int sdi12_core::prepare_resumed_log(bool* header) {
    const QString path = folder_path(log_file_name(), log_folder);
    const log_tail tail = read_log_tail(path);
    // A name or a link the log writer refuses is not touched here either: the writer reports it.
    if (!log_file_name_problem(log_file_name()).isEmpty() || !outside_tree_problem(path).isEmpty())
        return tail.last_record + 1;
    QString reason;
    if (!mend_log_end(path, tail, &reason))
        print(QStringLiteral("Log file error: %1: %2").arg(path, reason));
    else if (tail.ends_mid_line)
        print(QStringLiteral("The last line of %1 was cut off when the recorder stopped; it is "
                             "kept as it is, and records go on on the next line")
                  .arg(log_file_name()));
    *header = tail.empty;
    return tail.last_record + 1;
}

// Keeps Config/logstate.xml in step with logging, for a resume after the process ends while
// logging: rewritten at every start and stop.
void sdi12_core::remember_logging(bool on) {
    logging_remembered_ = on;
    const line_report report = [this](const QString& line) { print(line); };
    if (write_resume_state({on, log_file_name(), clock_.utc_seconds()}, report) != 0)
        print(QStringLiteral("Can not write %1: logging will not resume after a restart")
                  .arg(resume_state_path()));
}

void sdi12_core::cycle_start() {
    program_reset();
    mark_missing_values();
    step_ = 1;
    log_time = clock_.utc_seconds();
    print(time_text(log_time, 1) + QStringLiteral(" : Gathering Data"));
    byte_count_ = 0;
    line_count_ = 0;
    // A network converter that dropped the connection would leave every later record stale.
    if (CommMode.load() == 5 && !(tcp_ && tcp_->is_connected())) {
        print(QStringLiteral("Connecting to %1").arg(port_text()));
        connect_tcp();
    }
}

void sdi12_core::cycle_end() {
    run_formula_pass();
    write_log_record(record_width());
    const QString counter = QString::number(record_counter.load());
    const QString date = time_text(log_time, 10);
    const QString time = time_text(log_time, 4);
    variables_.with([&](QVector<var_itm>& table) {
        const QString texts[3] = {counter, date, time};
        for (int i = 0; i < 3 && i < table.size(); ++i)
            table[i].value_text = texts[i];
    });
    watch_wall_clock(); // a step during the cycle is reported here; the grid follows below
    next_log_time_ = next_record_time(clock_.utc_seconds());
    Q_EMIT end_of_log();
    step_ = 105;
}

// The grid is laid in the time the records are written in: local, unless "Record times in UTC".
qint64 sdi12_core::next_record_time(qint64 now) const {
    return next_grid_point(now, effective_interval(LogInterval.load()), RecordUTC.load() == 0);
}

// Compares how far the wall clock moved since the last look with how far the monotonic clock
// did. A difference beyond clock_step_ms is a step of the wall clock: it is reported, and the
// next record is taken at the next grid point of the new wall time, so a clock set back does not
// leave a silent gap and a clock set forward does not leave records off the grid.
void sdi12_core::watch_wall_clock() {
    const qint64 wall = clock_.utc_ms();
    const qint64 monotonic = clock_.monotonic_ms();
    const qint64 step = (wall - wall_ref_ms_) - (monotonic - monotonic_ref_ms_);
    wall_ref_ms_ = wall;
    monotonic_ref_ms_ = monotonic;
    if (std::llabs(step) <= clock_step_ms)
        return;
    next_log_time_ = next_record_time(wall / 1000);
    print(QStringLiteral("System clock stepped %1 by %2 s; the next record is taken at %3")
              .arg(step > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
              .arg((std::llabs(step) + 500) / 1000)
              .arg(time_text(next_log_time_, 4)));
}

// Step 105: the wait for the next grid point. The grid is laid in wall-clock time (records are
// stamped with it); the monotonic clock tells a step of the wall clock from time passing.
bool sdi12_core::cycle_due() {
    watch_wall_clock();
    const qint64 now = clock_.utc_seconds();
    const qint64 interval = effective_interval(LogInterval.load());
    // Steps back too small to report add up over a long run; never wait more than an interval.
    if (next_log_time_ - now > interval)
        next_log_time_ = next_record_time(now);
    return now >= next_log_time_;
}

QByteArray sdi12_core::header_line(int last) const {
    QByteArray header;
    bool too_long = false;
    variables_.with([&](const QVector<var_itm>& table) {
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

QByteArray sdi12_core::value_fields(int last) const {
    QByteArray fields;
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = 3; i <= last; ++i) {
            const double v =
                i < table.size() ? table.at(i).value : std::numeric_limits<double>::quiet_NaN();
            fields += ',' + log_value_text(v);
        }
    });
    return fields;
}

// Under log_write_mutex_. The record goes to the appender, which writes it whole or keeps it
// waiting; the counter and the signals go on as for a written record.
bool sdi12_core::append_record(const QByteArray& line, int last) {
    const bool written = log_.append({log_file_name(), line, last, header_due_});
    header_due_ = false;
    log_status_.assign(log_.status());
    return written;
}

void sdi12_core::write_waiting_records() {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    log_.write_waiting();
    log_status_.assign(log_.status());
}

// Under log_write_mutex_. Replaced in one step, so a reader never sees half a line; reported
// once until it works again (it is rewritten every record).
void sdi12_core::write_current_values(const QByteArray& line) {
    QString reason;
    const QString path = current_values_path();
    if (write_text_file(path, line, &reason) == 0) {
        if (current_values_failing_)
            print(QStringLiteral("Current-values file written again: %1").arg(path));
        current_values_failing_ = false;
    } else if (!current_values_failing_) {
        current_values_failing_ = true;
        print(QStringLiteral("Current-values file error: %1: %2").arg(path, reason));
    }
}

void sdi12_core::write_log_record(int last) {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    if (last > max_own_column) {
        print(QStringLiteral("Column Error"));
        return;
    }
    cells_.with([last](cell_state& c) { c.highest = last; });
    const QByteArray line = QByteArray::number(record_counter.load()) + ',' +
                            time_text(log_time, 1).toLatin1() + value_fields(last) + "\r\n";
    append_record(line, last);
    write_current_values(line);
    // Forwarded whether it is on disk or waiting for it: the office copy is worth most while
    // the station's disk is in trouble.
    announce_record(line, last, log_time.load());
    ++record_counter;
}

int sdi12_core::write_external_record(int last) {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    if (last > max_external_column) {
        print(QStringLiteral("Column Error"));
        return -1;
    }
    cells_.with([last](cell_state& c) { c.highest = last; });
    const QByteArray line = column_text(0).toUtf8() + ',' + column_text(1).toUtf8() + ',' +
                            column_text(2).toUtf8() + value_fields(last) + "\r\n";
    const bool written = append_record(line, last);
    announce_record(line, last, -1);
    ++record_counter;
    return written ? 0 : 1;
}

void sdi12_core::new_log_file_name() {
    const bool csv = log_file_name().contains(QLatin1String(".csv"));
    set_log_file_name(time_text(clock_.utc_seconds(), csv ? 3 : 2));
}

QString sdi12_core::status_text(int kind) const {
    switch (kind) {
    case 0:
        return time_text(log_time.load(), 4);
    case 1:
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
            if (stopped.size() > 1)
                text += QStringLiteral("     Stopped at ") + stopped;
        }
        // While records wait for the log file, the status line says so, logging or not.
        const QString log_trouble = log_status_.copy();
        if (!log_trouble.isEmpty())
            text += QStringLiteral("      ") + log_trouble;
        return text;
    }
    default:
        return QString();
    }
}
