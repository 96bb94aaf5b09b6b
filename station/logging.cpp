// The logging cycle: start and stop, the cycle on the interval grid, the log file, the
// current-values file, and the time and status texts.

#include "comm_modes.h"
#include "folders.h"
#include "log_tail.h"
#include "record_text.h"
#include "resume_state.h"
#include "sdi12_core.h"
#include "variable_table.h"
#include "xml_files.h"

#include <QDateTime>

#include <cstdlib>
#include <limits>

namespace {

constexpr int fallback_interval_s = 60;
// A difference between the wall clock and the monotonic clock beyond this is a step of the
// wall clock (set by hand, or by NTP after a long time offline); NTP slews smaller errors.
constexpr qint64 clock_step_ms = 2000;

} // namespace

QString log_file_name_at(qint64 seconds, bool utc, bool csv) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, utc ? Qt::UTC : Qt::LocalTime);
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%d%02d%02d_%02d%02d.%s", d.year(), d.month(), d.day(), h.hour(),
                             h.minute(), csv ? "csv" : "txt");
}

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
int sdi12_core::logging_interval() const {
    const int interval = LogInterval.load();
    return interval > 0 ? interval : fallback_interval_s;
}

// Local time, or UTC when "Record times in UTC" is on: the record lines, the date and time
// columns, new file names and the status line all tell the same time.
void sdi12_core::do_start_stop_logging(int on) {
    if (on == 0) {
        const bool was_logging = mode.load() == mode_logging;
        mode = mode_idle;
        step_ = 0;
        print(QStringLiteral("Stop"));
        stop_time_ = clock_.utc_seconds();
        remember_logging(false);
        if (was_logging)
            report_health();
        // Records still waiting for the log file get another chance now rather than at the
        // next start, which may be much later or into another file.
        records_.write_waiting_records();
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
    records_.start_run(first_record, header);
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
    print(record_time_text(log_time, RecordUTC.load() != 0) + QStringLiteral(" : Gathering Data"));
    bus_.byte_count = 0;
    bus_.line_count = 0;
    // A network converter that dropped the connection would leave every later record stale.
    if (CommMode.load() == comm_tcp && !bus_.is_open()) {
        print(QStringLiteral("Connecting to %1").arg(port_text()));
        do_open_link();
    }
}

void sdi12_core::cycle_end() {
    records_.write_cycle_record(log_time.load(), RecordUTC.load() != 0,
                                [this](const QVector<int>& formula_columns) {
                                    return record_last_column(formula_columns);
                                });
    watch_wall_clock(); // a step during the cycle is reported here; the grid follows below
    next_log_time_ = next_record_time(clock_.utc_seconds());
    Q_EMIT end_of_log();
    step_ = 105;
}

// The grid is laid in the time the records are written in: local, unless "Record times in UTC".
qint64 sdi12_core::next_record_time(qint64 now) const {
    return next_grid_point(now, logging_interval(), RecordUTC.load() == 0);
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
              .arg(clock_time_text(next_log_time_, RecordUTC.load() != 0)));
}

// Step 105: the wait for the next grid point. The grid is laid in wall-clock time (records are
// stamped with it); the monotonic clock tells a step of the wall clock from time passing.
bool sdi12_core::cycle_due() {
    watch_wall_clock();
    const qint64 now = clock_.utc_seconds();
    const qint64 interval = logging_interval();
    // Steps back too small to report add up over a long run; never wait more than an interval.
    if (next_log_time_ - now > interval)
        next_log_time_ = next_record_time(now);
    return now >= next_log_time_;
}

void sdi12_core::new_log_file_name() {
    set_log_file_name(dated_log_file_name(log_file_name()));
}

QString sdi12_core::dated_log_file_name(const QString& current) const {
    return log_file_name_at(clock_.utc_seconds(), RecordUTC.load() != 0,
                            current.contains(QLatin1String(".csv")));
}
