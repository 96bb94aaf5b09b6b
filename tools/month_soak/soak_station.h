#pragma once

#include "budget_file.h"
#include "core_clock.h"
#include "fault_plan.h"
#include "sent_values.h"
#include "sim_bus.h"
#include "soak_link.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

struct soak_options {
    int days = 30;
    int interval_s = 60;
    quint32 seed = 1;
    QString home;        // the folder tree the station logs into
    bool serial = false; // the bus on a serial adapter (SDI-12 line) instead of a converter
    bool verbose = false;
};

// What a run found, for the last line and the verdict.
struct soak_figures {
    qint64 intervals = 0;         // of the run's time the station was up, and down
    qint64 records_announced = 0; // records handed to the log file
    qint64 records_in_log = 0;    // whole record lines in the log file
    qint64 records_lost = 0;      // handed over but never on disk
    qint64 lost_at_kill = 0;      // waiting in memory for the disk when the recorder was killed
    qint64 down_intervals = 0;    // missed while the recorder was down, and said on restart
    qint64 overrun_intervals = 0; // run over by a long cycle, and said
    qint64 unaccounted = 0;       // intervals with no record and no console line saying why
    qint64 extra_records = 0;     // records not later than the one before, with no clock step
    qint64 off_grid = 0;          // records off the interval grid (but the first of a run)
    qint64 values = 0;            // values that arrived
    qint64 nan_values = 0;        // values that did not
    qint64 wrong_values = 0;      // values no sensor sent for their column
    qint64 wrong_formulas = 0;    // formula columns not what the formula gives
    int link_not_back = 0;        // links that came back without values coming back
    int torn_lines = 0;
    int repeated_numbers = 0;
    int headers = 0;
    int runs = 0; // logging runs: the first start and every resume
    int kills = 0;
    int resumes_said = 0; // console lines saying logging resumed
    int clock_steps = 0;
    int clock_steps_said = 0;
    int faults_applied = 0;
    qint64 log_bytes = 0;
    qint64 console_bytes = 0;
    qint64 console_bytes_day2 = 0; // by the end of day 2
    qint64 rss_day2_kb = 0;
    qint64 rss_end_kb = 0;
    double seconds = 0;   // real time the run took
    QStringList problems; // the first few faults found of each kind, for the report
    int problems_not_shown = 0;
};

// A recording station of the recorder's own parts (engine, logging cycle, formulas, log
// writer, resume state, start-up) on a manual clock, logging a simulated bus of three sensors
// in this process for days of bus time, while the fault plan makes things go wrong. Time jumps
// to the next thing due (a byte from the bus, a deadline of the engine, a fault), so a month
// of one-minute records takes minutes.
class soak_station {
public:
    explicit soak_station(soak_options options);
    ~soak_station();

    // Runs the whole time and checks the log: true when every check holds.
    bool run();
    const soak_figures& figures() const { return figures_; }

private:
    struct recorder;

    void prepare_home();
    void start_recorder(bool first);
    void kill_recorder(qint64 down_ms);
    void apply(const soak_event& event);
    void turn(qint64 next_event_ms);
    void take_commands(qint64 now);
    void console(const QString& text);
    void check_record(const struct logged_record& record);
    void check_log_file();
    void problem(const char* kind, const QString& text);
    static qint64 rss_kb();
    qint64 interval_ms() const { return options_.interval_s * 1000LL; }
    std::unique_ptr<class QFile> make_log_file(const QString& path);

    soak_options options_;
    soak_figures figures_;
    manual_clock clock_;
    soak_wire wire_;
    sim_bus bus_;
    std::vector<class sim_sensor*> sensors_; // by their place on the bus, whatever their address
    sent_values sent_;
    std::unique_ptr<recorder> recorder_;

    int links_down_ = 0;
    enum disk_state { disk_fine, disk_no_room, disk_read_only } disk_ = disk_fine;
    budget_disk full_disk_; // the room left while the disk is full

    std::map<QByteArray, int> problem_kinds_;
    QFile console_file_;
    QFile announced_file_; // every record line handed to the log file, in order
    // Between two records: whether the station restarted or the wall clock was stepped.
    bool have_previous_ = false;
    qint64 previous_at_ = 0; // the last record's log time
    bool restarted_ = false;
    bool first_of_run_ = true;
    bool stepped_ = false;
    // When the link last came back, while no value has arrived since; -1 when not waiting.
    qint64 link_back_ms_ = -1;
    qint64 skips_said_ = 0; // grid points a cycle ran over, as the console said
};
