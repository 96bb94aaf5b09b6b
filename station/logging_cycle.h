#pragma once

#include "bus_exchange.h"
#include "core_context.h"
#include "guarded.h"
#include "logging_program.h"
#include "record_sink.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// The grid point of the logging interval that follows `seconds` (since 1970). The grid is laid
// in the time the records are written in. In UTC: the next whole multiple of the interval. In
// local time (`local`): the next moment whose local clock reading is a whole multiple, so an
// hourly record falls on the full local hour in a UTC+5:30 zone too; where summer time begins
// or ends before that point, the grid follows the new offset and stays on the full hour.
qint64 next_grid_point(qint64 seconds, int interval, bool local);

// A log file named after the time its logging started: "20231212_1020.csv" (or ".txt").
QString log_file_name_at(qint64 seconds, bool utc, bool csv);

// The logging cycle: logging started and stopped (and resumed after a restart), each cycle on
// the interval grid running the logging program and then writing its record through the record
// sink, the wall clock watched for steps, Config/logstate.xml kept in step for a resume, and the
// devices' health reported when logging stops. The worker's own object, but for the times the
// windows read.
class logging_cycle {
public:
    enum cycle_phase : int {
        phase_off = 0,
        phase_running = 1,  // the logging program runs
        phase_start = 100,  // a cycle is due to start
        phase_waiting = 105 // the next grid point is awaited
    };

    struct events {
        std::function<void()> open_link;  // the link of the comm mode opened
        std::function<void()> end_of_log; // a cycle has written its record
    };

    // `log_time` is where the log time of the current record is kept for the windows.
    logging_cycle(core_context& context, bus_exchange& exchange, logging_program& program,
                  record_sink& records, std::atomic<qint64>& log_time, events out);

    // 1: logging starts; 0: it stops.
    void start_stop(int on);
    // A start that continues the log file (no second header, the record numbers going on).
    void resume();
    // A request of the user needs the bus for a while: the cycle in progress is given up, and
    // the run stays what it is (same log file, same numbering, still to be resumed after a
    // restart).
    void pause();
    // The run goes on after a pause, at the next grid point that has not passed.
    void resume_after_pause();
    void step();
    // How long the step has nothing to do unless a byte comes (see sdi12_core::quiet_ms).
    int quiet_ms() const;

    // The interval kept: the LogInterval setting, or a minute when that is not usable.
    int logging_interval() const;
    // The dated name of a log file started now: ".csv" when `current` has it, else ".txt".
    QString dated_log_file_name(const QString& current) const;

    // The log time of the current record (seconds since 1970). Any thread.
    std::atomic<qint64>& log_time;
    // When logging was last stopped; -1 before the first stop. Any thread.
    std::atomic<qint64> stop_time{-1};
    // The log time of the last record this run wrote (-1: none yet), and when the next record
    // is taken. Any thread.
    std::atomic<qint64> last_record_time{-1};
    std::atomic<qint64> next_record_at{-1};
    // The last column of this run's records, and the devices' bindings (description file,
    // first column) it started with: what the run's header holds. Any thread.
    std::atomic<int> run_last_column{2};
    guarded<QVector<QPair<QString, int>>> run_bindings;
    // Runs started since construction: tells one run from the next. Any thread.
    std::atomic<int> runs_started{0};

private:
    friend struct core_test_access;

    void begin(bool resume);
    int prepare_resumed_log(bool* header);
    void remember_logging(bool on);
    void start_record_columns();
    void mark_missing_values();
    void cycle_start();
    void cycle_end();
    void end_without_link();
    int record_width();
    int record_last_column(const QVector<int>& formula_columns);
    void report_health();
    bool cycle_due();
    qint64 next_record_time(qint64 now) const;
    // True when the wall clock was stepped since the last look (and that was said).
    bool watch_wall_clock();
    void report_skipped_points();

    core_context& context_;
    bus_exchange& exchange_;
    logging_program& program_;
    record_sink& records_;
    events out_;

    int phase_ = phase_off;
    bool remembered_ = false;  // what Config/logstate.xml says
    qint64 next_log_time_ = 0; // seconds since 1970 of the next cycle
    // The wall clock and the monotonic clock at the last look, to see the wall clock step.
    qint64 wall_ref_ms_ = 0;
    qint64 monotonic_ref_ms_ = 0;
    int record_last_ = 2; // the last column of every record of this run
    bool beyond_reported_ = false;
};
