#pragma once

#include "bus_exchange.h"
#include "bus_io.h"
#include "bus_scan.h"
#include "command_requests.h"
#include "core_clock.h"
#include "core_config.h"
#include "core_context.h"
#include "device_health.h"
#include "device_model.h"
#include "guarded.h"
#include "logging_cycle.h"
#include "logging_program.h"
#include "record_sink.h"
#include "records.h"
#include "station_settings.h"
#include "variable_table.h"
#include "worker_thread.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// The acquisition core: the worker thread that owns the link to the sensor bus, the 62 device
// records and the logging state, and the requests the windows make of it. It is the owner of
// its parts, each with one job:
//   bus_io            the link and the reply lines coming in
//   bus_exchange      a command and the lines that answer it; stray lines; device health
//   logging_program   the logging program and its execution within a cycle
//   bus_scan          the scan of the 62 addresses
//   command_requests  a single command, an option list, an identification list
//   logging_cycle     logging started and stopped, the cycles on the interval grid
//   record_sink       every record of the station into the log (shared with the dial-out and
//                     the import)
// The worker steps the mode selected; between two steps it waits for what the step waits for
// (the next byte, or the step's next deadline).
//
// Threads (see docs/threads.md): everything the parts do happens on the worker. The windows
// reach the worker only through the request operations, which queue a closure that the worker
// runs between two steps, in call order. What the windows also read are atomics or sit behind
// a guarded<> lock. When no worker thread runs (tests), whoever calls run_once() is the worker.
class sdi12_core : public worker_thread, public station_settings {
    Q_OBJECT
public:
    // The variable table belongs to whoever sets up the station; the core writes the values of
    // its records into it.
    explicit sdi12_core(variable_table& variables, core_clock& clock = default_clock(),
                        QObject* parent = nullptr);
    ~sdi12_core() override;

    enum modes {
        mode_idle = 0,
        mode_scan = 11,
        mode_logging = 12,
        mode_command = 13,
        mode_option_list = 14,
        mode_ident_list = 15
    };
    using device_model = ::device_model;

    // ---- request operations (any thread; carried out by the worker in call order) ----
    // The link of the comm mode opened (at start-up, and before a scan).
    void open_link();
    // The link opened again after its settings changed (another port or address). Logging
    // pauses for it and goes on with the new link in the same file.
    void switch_link();
    void release_port();
    // Where the links come from (a test gives fakes); the next opening takes it.
    void set_link_maker(bus_io::link_maker maker);
    // A scan of the bus. When the link of a bus mode is not open, none starts and no binding
    // changes: scan_refused says why.
    void start_scan();
    void start_stop_logging(int on);
    // The user's start: the link opened first; logging does not start when the link of a bus
    // mode can't be opened (logging_refused says why).
    void start_logging_on_open_link();
    // Logging again after the recorder ended while it logged (a crash, a kill, a power cut, a
    // stop by the service manager): a start that continues the log file, without a second
    // header and with the record numbers going on from the file's last record.
    void resume_logging();

    // ---- operations the windows call directly ----
    QString mode_name() const;
    // The logging program and the column titles rebuilt from the device records.
    int build_log_program() { return program_.build(); }
    void new_log_file_name();
    // The dated name that new_log_file_name would take now, without taking it: ".csv" when
    // `current` has it, else ".txt".
    QString dated_log_file_name(const QString& current) const {
        return cycle_.dated_log_file_name(current);
    }
    // Values are doubles from the parsed reply to the writers; NaN marks a value that did not
    // arrive (its text is "nan").
    void set_value(int column, double value) { variables_.set_value(column, value); }
    // The column the next parsed value goes to (1..240), and the record's last column with it.
    void set_cell_pointer(cell_move how, int value = 0) { program_.set_cell_pointer(how, value); }
    QString column_text(int column) const { return variables_.column_text(column); }
    // Appends a record whose number, date and time are the value texts of columns 0 to 2 (see
    // record_sink::write_external_record).
    int write_external_record(int last) { return records_.write_external_record(last); }
    // Config/config.xml read into the settings and device bindings (at start-up, before the
    // worker starts), and written from them (0, or -1 when it can't be written, said on the
    // console).
    // False when config.xml is there but could not be read to its end (said on the console).
    bool read_core_config();
    int write_core_config() const;
    // The settings and device bindings as config.xml holds them.
    core_config config() const;

    // The worker loop's body: carry out queued requests, then one step when the run flag is set.
    void run_once();
    // request_stop() and wait(): afterwards everything the worker did is visible to the caller.
    // Records still waiting for the log file get a last chance.
    void stop_worker();
    // A line on the console from outside the worker (start-up greeting, reports of the shell).
    void console_print(const QString& text) const { print(text); }
    // The table the core's records go through.
    variable_table& variables() const { return variables_; }
    // Where every record of the station goes: the core's own, the dial-out's and the import's.
    record_sink& records() { return records_; }
    const record_sink& records() const { return records_; }
    // The formula pass of the current record, as at the end of every cycle: the formula columns
    // computed, and the record made to reach them.
    void run_formula_pass();
    // Told about every record written to the log, own and external (see record_sink.h).
    // Any thread; an empty listener stops the calls.
    void set_record_listener(record_listener listener) {
        records_.set_record_listener(std::move(listener));
    }

    // ---- configuration: station_settings, and the log file ----
    // The log file name inside the LOG folder: at most 255 bytes, cut at a character boundary.
    QString log_file_name() const { return records_.log_file_name(); }
    void set_log_file_name(const QString& name) { records_.set_log_file_name(name); }

    // ---- shared records ----
    // The 62 device records and the logging program derived from them.
    guarded<device_model> devices;

    // The last line received in answer to a single command, an option read or an identification.
    QString last_cmd_reply() const { return commands_.last_reply(); }

    // How each device (by index, as `devices`) has behaved since logging started.
    device_health health(int index) const { return exchange_.health(index); }

    // ---- state the windows read ----
    std::atomic<int> mode{0};
    std::atomic<int> run_flag{0};
    // The number the next record gets: the records of the run so far.
    int record_counter() const { return records_.count(); }
    // The log time of the current record (seconds since 1970).
    std::atomic<qint64> log_time{0};
    // The time of the last record this run wrote (-1: none yet), and when the next is taken.
    qint64 last_record_time() const { return cycle_.last_record_time.load(); }
    qint64 next_record_time() const { return cycle_.next_record_at.load(); }
    // The columns the running log can't hold since the bindings or formulas changed: those
    // beyond its records, and those of a device bound anew or elsewhere. Empty when not
    // logging.
    QVector<int> columns_outside_run() const;
    // Logging runs started since construction: tells one run from the next.
    int runs_started() const { return cycle_.runs_started.load(); }
    // While a request of the user has the bus, logging waits for it to finish and then goes
    // on in the same file: what it waits for ("scan", "command", ...); empty when it does not.
    QString logging_paused_for() const;
    // Why the link of the comm mode could not be opened at the last try ("COM3 cannot be
    // opened: no such device"); empty when it could, or when the mode has no link of its own.
    QString link_problem() const { return link_problem_.copy(); }
    // When logging was last stopped (seconds since 1970); -1 before the first stop.
    qint64 stop_time() const { return cycle_.stop_time.load(); }
    // The interval the logging cycle keeps: the LogInterval setting, or a minute when that is
    // not usable (0 or less).
    int logging_interval() const { return cycle_.logging_interval(); }
    // The log writer's complaint while records wait for the log file; empty while all is well.
    QString log_status() const { return records_.log_status(); }
    // The sensors found swapped for another one, whose values are not logged until they are
    // bound again ("Sensor 1 changed: not logged"); empty when none is.
    QString changed_sensors() const { return program_.changed_sensors(); }
    // Scans started since construction, and the index of the address being polled (62 when the
    // scan has passed the last one): the main window's progress line.
    int scans_started() const { return scan_.scans_started(); }
    int scan_position() const { return scan_.position(); }

Q_SIGNALS:
    void printline(QString text);
    void devlist_changed();
    void command_finished();
    void cmd_event(int option);
    void multicommand_finished();
    void end_of_log();
    void mode_changed();
    void sdi12_ident_event(int index);
    // A scan has polled every address: `found` devices answered; `dropped` bound devices lost
    // their binding because they answered differently or not at all.
    void scan_finished(int found, int dropped);
    // A scan or a start of the user's did not happen: why.
    void scan_refused(QString why);
    void logging_refused(QString why);
    // link_problem() changed.
    void link_changed();

public Q_SLOTS:
    void do_cmd(QString command, int option = 0);
    // The list must be a device's option list or identification list in `devices`: the worker
    // writes the results into it under the devices lock.
    void do_multicmd(QVector<dev_opt>* dolist, QString addr);
    void do_identify_doc(QVector<sdi12ident_itm>* list, QString addr);

protected:
    void run() override;

private:
    void post(std::function<void()> request) { requests_.post(std::move(request)); }
    void step();
    // How long the current step has nothing to do unless a byte comes: the worker waits that
    // long for input instead of stepping. 0: step at once. -1: no input is read in this state.
    int quiet_ms() const;
    void print(const QString& text) const;
    void do_open_link();
    void begin_logging(bool resume);
    // A request of the user (a scan, a command) takes the core out of what it was doing; out
    // of logging only for as long as the request needs the bus.
    void enter_mode(int new_mode);
    bool request_done() const;
    void resume_after_pause();
    // The link of a bus mode is open (a mode without a bus has nothing to open).
    bool link_usable() const;

    variable_table& variables_;
    core_clock& clock_;
    core_context context_;

    // The parts, in the order they are built: each is given those before it.
    record_sink records_;
    bus_io bus_;
    bus_exchange exchange_;
    logging_program program_;
    bus_scan scan_;
    command_requests commands_;
    logging_cycle cycle_;

    int prev_mode_ = 0; // the worker's: the mode after the last step
    // The request mode logging waits for; 0: logging is not paused.
    std::atomic<int> paused_for_{0};
    guarded<QString> link_problem_;

    friend struct core_test_access;
};
