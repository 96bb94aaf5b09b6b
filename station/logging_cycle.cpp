#include "logging_cycle.h"

#include "column_letters.h"
#include "comm_modes.h"
#include "folders.h"
#include "log_tail.h"
#include "record_text.h"
#include "resume_state.h"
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
// Beyond this many grid points run over, a count says no more (a cycle that long is said
// anyway).
constexpr int max_skipped_counted = 100000;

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
    // has that offset. A grid's first point may lie where the other offset is in force (local
    // midnight after the change, reckoned with the offset before it); its next point may not.
    qint64 next = -1;
    for (const int offset : {offset_at(seconds), offset_at(seconds + interval)}) {
        const qint64 first = grid_after(seconds + offset) - offset;
        for (const qint64 t : {first, first + interval}) {
            if (t > seconds && offset_at(t) == offset && (next < 0 || t < next))
                next = t;
        }
    }
    return next > 0 ? next : grid_after(seconds);
}

logging_cycle::logging_cycle(core_context& context, bus_exchange& exchange,
                             logging_program& program, record_sink& records,
                             std::atomic<qint64>& log_time_, events out)
    : log_time(log_time_)
    , context_(context)
    , exchange_(exchange)
    , program_(program)
    , records_(records)
    , out_(std::move(out)) {}

// An interval read from a hand-edited file may be 0 or negative; the grid needs a positive one,
// and the default minute is the safe choice (one record a second could fill a disk).
int logging_cycle::logging_interval() const {
    const int interval = context_.settings.LogInterval.load();
    return interval > 0 ? interval : fallback_interval_s;
}

void logging_cycle::start_stop(int on) {
    if (on == 0) {
        const bool was_logging = phase_ != phase_off;
        phase_ = phase_off;
        program_.stop();
        context_.print(QStringLiteral("Stop"));
        stop_time = context_.clock.utc_seconds();
        remember_logging(false);
        if (was_logging)
            report_health();
        // Records still waiting for the log file get another chance now rather than at the
        // next start, which may be much later or into another file; what still can't be
        // written is kept on disk, not in memory a process end would take with it.
        records_.keep_waiting_records();
        return;
    }
    begin(false);
}

void logging_cycle::resume() {
    begin(true);
}

void logging_cycle::pause() {
    phase_ = phase_off;
    program_.stop();
}

// A grid point that passed during the pause is not made up for: its record would carry the
// wrong time.
void logging_cycle::resume_after_pause() {
    const qint64 now = context_.clock.utc_seconds();
    if (next_log_time_ <= now)
        next_log_time_ = next_record_time(now);
    next_record_at = next_log_time_;
    phase_ = phase_waiting;
}

// A start, or a resume that continues the log file after the recorder ended while logging.
// Requests run between two steps, so no step is in progress while the cycle is reset; the core
// has cleared its run flag and taken the logging mode.
void logging_cycle::begin(bool resume) {
    out_.open_link();
    // Before the resumed file's last record is looked for: the kept rows come before it.
    records_.take_kept_records();
    phase_ = phase_start;
    program_.set_cell_pointer(cell_move::reset);
    int first_record = 0;
    bool header = true;
    if (resume)
        first_record = prepare_resumed_log(&header);
    records_.start_run(first_record, header);
    last_record_time = -1;
    next_record_at = context_.clock.utc_seconds(); // the first record is taken at once
    start_record_columns();
    wall_ref_ms_ = context_.clock.utc_ms();
    monotonic_ref_ms_ = context_.clock.monotonic_ms();
    if (context_.settings.LogInterval.load() <= 0)
        context_.print(QStringLiteral("Log interval %1 s is not usable, logging every %2 s")
                           .arg(context_.settings.LogInterval.load())
                           .arg(fallback_interval_s));
    if (resume)
        context_.print(
            QStringLiteral("Resuming logging after a restart: %1 continues with record %2")
                .arg(records_.log_file_name())
                .arg(first_record));
    context_.print(QStringLiteral("Start"));
    remember_logging(true);
}

// Makes the log file ready to be continued: the record numbers go on from its last whole record,
// and it gets no second header (a file that is missing or empty still gets one). A line
// cut short when the recorder went down is ended first, so the next record is a line of its own.
// Returns the number of the next record.
int logging_cycle::prepare_resumed_log(bool* header) {
    const QString path = folder_path(records_.log_file_name(), log_folder);
    const log_tail tail = read_log_tail(path);
    // A name or a link the log writer refuses is not touched here either: the writer reports it.
    if (!log_file_name_problem(records_.log_file_name()).isEmpty() ||
        !outside_tree_problem(path).isEmpty())
        return tail.last_record + 1;
    QString reason;
    if (!mend_log_end(path, tail, &reason))
        context_.print(QStringLiteral("Log file error: %1: %2").arg(path, reason));
    else if (tail.ends_mid_line)
        context_.print(
            QStringLiteral("The last line of %1 was cut off when the recorder stopped; it is "
                           "kept as it is, and records go on on the next line")
                .arg(records_.log_file_name()));
    *header = tail.empty;
    return tail.last_record + 1;
}

// Keeps Config/logstate.xml in step with logging, for a resume after the process ends while
// logging: rewritten at every start and stop.
void logging_cycle::remember_logging(bool on) {
    remembered_ = on;
    const line_report report = [this](const QString& line) { context_.print(line); };
    if (write_resume_state({on, records_.log_file_name(), context_.clock.utc_seconds()}, report) !=
        0)
        context_.print(QStringLiteral("Can not write %1: logging will not resume after a restart")
                           .arg(resume_state_path()));
}

// The logging mode's step: the lines that came in first, then the program or the wait.
void logging_cycle::step() {
    program_.take_lines();
    switch (phase_) {
    case phase_start:
        cycle_start();
        break;
    case phase_running:
        if (exchange_.bus().lost())
            end_without_link();
        else if (program_.step())
            cycle_end();
        break;
    case phase_waiting:
        if (cycle_due())
            phase_ = phase_start;
        break;
    default:
        break;
    }
}

int logging_cycle::quiet_ms() const {
    switch (phase_) {
    case phase_running:
        return program_.quiet_ms();
    case phase_waiting:
        return static_cast<int>(
            qBound<qint64>(0, next_log_time_ * 1000 - context_.clock.utc_ms(), 1000000));
    case phase_start:
        return 0;
    default:
        return -1;
    }
}

void logging_cycle::cycle_start() {
    mark_missing_values();
    program_.start_cycle();
    phase_ = phase_running;
    log_time = context_.clock.utc_seconds();
    context_.print(record_time_text(log_time, context_.settings.utc_times()) +
                   QStringLiteral(" : Gathering Data"));
    exchange_.bus().byte_count = 0;
    exchange_.bus().line_count = 0;
    // A converter that dropped the connection, or an adapter unplugged and plugged in again,
    // would otherwise leave every later record stale.
    exchange_.bus().keep_open(context_.settings.CommMode.load(), context_.settings.PortNo.load(),
                              context_.settings.port_text(), logging_interval());
    if (exchange_.bus().lost())
        end_without_link();
}

// The link is lost: the record has nan for every sensor, and no sensor is blamed for replies
// that could not come.
void logging_cycle::end_without_link() {
    program_.stop();
    cycle_end();
}

void logging_cycle::cycle_end() {
    records_.write_cycle_record(log_time.load(), context_.settings.utc_times(),
                                [this](const QVector<int>& formula_columns) {
                                    return record_last_column(formula_columns);
                                });
    last_record_time = log_time.load();
    // A step during the cycle is reported here; the grid follows below.
    const bool stepped = watch_wall_clock();
    next_log_time_ = next_record_time(context_.clock.utc_seconds());
    next_record_at = next_log_time_;
    if (!stepped)
        report_skipped_points();
    out_.end_of_log();
    phase_ = phase_waiting;
}

// The grid is laid in the time the records are written in: local, unless "Record times in UTC".
qint64 logging_cycle::next_record_time(qint64 now) const {
    return next_grid_point(now, logging_interval(), !context_.settings.utc_times());
}

// Compares how far the wall clock moved since the last look with how far the monotonic clock
// did. A difference beyond clock_step_ms is a step of the wall clock: it is reported, and the
// next record is taken at the next grid point of the new wall time, so a clock set back does not
// leave a silent gap and a clock set forward does not leave records off the grid.
bool logging_cycle::watch_wall_clock() {
    const qint64 wall = context_.clock.utc_ms();
    const qint64 monotonic = context_.clock.monotonic_ms();
    const qint64 step = (wall - wall_ref_ms_) - (monotonic - monotonic_ref_ms_);
    wall_ref_ms_ = wall;
    monotonic_ref_ms_ = monotonic;
    if (std::llabs(step) <= clock_step_ms)
        return false;
    next_log_time_ = next_record_time(wall / 1000);
    next_record_at = next_log_time_;
    context_.print(QStringLiteral("System clock stepped %1 by %2 s; the next record is taken at %3")
                       .arg(step > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
                       .arg((std::llabs(step) + 500) / 1000)
                       .arg(clock_time_text(next_log_time_, context_.settings.utc_times())));
    return true;
}

// A cycle that outlasts the interval (sensors that answer late, a link that is down) runs over
// grid points that then get no record; the console says so, so that every interval of the log
// is a record or a line saying why there is none.
void logging_cycle::report_skipped_points() {
    const qint64 started = log_time.load();
    int skipped = 0;
    for (qint64 t = next_record_time(started); t < next_log_time_ && skipped < max_skipped_counted;
         t = next_record_time(t))
        ++skipped;
    if (skipped == 0)
        return;
    const bool utc = context_.settings.utc_times();
    context_.print(QStringLiteral("The cycle of %1 took %2 s, longer than the logging interval of "
                                  "%3 s: %4 not taken; the next record is taken at %5")
                       .arg(clock_time_text(started, utc))
                       .arg(context_.clock.utc_seconds() - started)
                       .arg(logging_interval())
                       .arg(skipped == 1 ? QStringLiteral("1 record")
                                         : QStringLiteral("%1 records").arg(skipped))
                       .arg(clock_time_text(next_log_time_, utc)));
}

// Step 105: the wait for the next grid point. The grid is laid in wall-clock time (records are
// stamped with it); the monotonic clock tells a step of the wall clock from time passing.
bool logging_cycle::cycle_due() {
    watch_wall_clock();
    const qint64 now = context_.clock.utc_seconds();
    const qint64 interval = logging_interval();
    // Steps back too small to report add up over a long run; never wait more than an interval.
    if (next_log_time_ - now > interval) {
        next_log_time_ = next_record_time(now);
        next_record_at = next_log_time_;
    }
    return now >= next_log_time_;
}

QString logging_cycle::dated_log_file_name(const QString& current) const {
    return log_file_name_at(context_.clock.utc_seconds(), context_.settings.utc_times(),
                            current.contains(QLatin1String(".csv")));
}

// At logging start: no value has arrived yet (the fixed columns start at 0), the record's width
// is what the program can fill, and the devices' health counts start again.
void logging_cycle::start_record_columns() {
    for (int i = 0; i < 1000; ++i)
        context_.variables.set_value(i, i < 3 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    record_last_ = program_.last_column();
    run_last_column = record_last_;
    run_bindings.assign(context_.devices.with([](const device_model& d) {
        QVector<QPair<QString, int>> list;
        for (const idev& dev : d.list)
            list.append({dev.cfg_file, dev.start_col});
        return list;
    }));
    beyond_reported_ = false;
    ++runs_started;
    program_.start_run();
    exchange_.reset_health();
}

// Every value column of the record starts the cycle as "no value": a sensor that does not
// answer leaves NaN, never the value of an earlier cycle. No measurement is known yet either.
void logging_cycle::mark_missing_values() {
    const int last = qMax(record_last_, program_.highest_cell());
    context_.variables.with([&](QVector<var_itm>& table) { mark_values_missing(table, 3, last); });
}

// Every record of a run has the width of the first: the columns the program can fill, and any
// the first cycle reached beyond them (a program set up by hand). A later value beyond them is
// not logged, and said so once.
int logging_cycle::record_width() {
    const int reached = program_.highest_cell();
    if (records_.count() == 0) {
        record_last_ = qMax(record_last_, reached);
        run_last_column = record_last_;
    } else if (reached > record_last_ && !beyond_reported_) {
        beyond_reported_ = true;
        context_.print(
            QStringLiteral("Columns %1 to %2 have values but are not in this run's records; "
                           "start logging again to log them")
                .arg(column_letters(record_last_ + 1), column_letters(reached)));
    }
    return record_last_;
}

// Inside the record sink's write of a cycle's record: the formula columns it computed are
// reached by the record, which has the run's width.
int logging_cycle::record_last_column(const QVector<int>& formula_columns) {
    for (int column : formula_columns)
        program_.set_cell_pointer(cell_move::to, column);
    const int last = record_width();
    program_.set_highest_cell(last);
    return last;
}

// One console line per described device, and any other that misbehaved, when logging stops.
void logging_cycle::report_health() {
    const auto all = exchange_.all_health();
    const QVector<bool> described = context_.devices.with([](const device_model& d) {
        QVector<bool> flags;
        for (const idev& dev : d.list)
            flags.append(!dev.cfg_file.isEmpty());
        return flags;
    });
    for (int i = 0; i < device_count; ++i) {
        const device_health& h = all[static_cast<size_t>(i)];
        if (described.value(i) || !h.clean())
            context_.print(QStringLiteral("Device %1 since logging started: %2")
                               .arg(index_to_address(i))
                               .arg(health_text(h)));
    }
}
