#pragma once

#include "bus_io.h"
#include "column_letters.h"
#include "core_clock.h"
#include "core_config.h"
#include "device_health.h"
#include "guarded.h"
#include "record_sink.h"
#include "records.h"
#include "reply_match.h"
#include "variable_table.h"
#include "worker_thread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The grid point of the logging interval that follows `seconds` (since 1970). The grid is laid
// in the time the records are written in. In UTC: the next whole multiple of the interval. In
// local time (`local`): the next moment whose local clock reading is a whole multiple, so an
// hourly record falls on the full local hour in a UTC+5:30 zone too; where summer time begins
// or ends before that point, the grid follows the new offset and stays on the full hour.
qint64 next_grid_point(qint64 seconds, int interval, bool local);

// A log file named after the time its logging started: "20231212_1020.csv" (or ".txt").
QString log_file_name_at(qint64 seconds, bool utc, bool csv);

// Where the cell pointer goes: to a column, on to the next one, or back to the start of a record.
enum class cell_move { to = 0, next = 1, reset = 3 };

// The acquisition core: owns the link to the sensor bus, the 62 device records, the logging
// program and the logging state. Its worker thread steps the selected mode; between two steps it
// waits for what the step waits for (the next byte, or the step's next deadline).
//
// Threads (see docs/threads.md): every field without a guard belongs to the worker. The GUI
// reaches the worker only through the request operations, which queue a closure that the worker
// runs between two steps, in call order. Fields the GUI also reads are atomics or sit behind a
// guarded<> lock. When no worker thread runs (tests), whoever calls run_once() is the worker.
class sdi12_core : public worker_thread {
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

    // ---- request operations (any thread; carried out by the worker in call order) ----
    // The link of the comm mode opened (at start-up, and before a scan).
    void open_link();
    void release_port();
    // Where the links come from (a test gives fakes); the next opening takes it.
    void set_link_maker(bus_io::link_maker maker);
    void start_scan();
    void start_stop_logging(int on);
    // Logging again after the recorder ended while it logged (a crash, a kill, a power cut, a
    // stop by the service manager): a start that continues the log file, without a second
    // header and with the record numbers going on from the file's last record.
    void resume_logging();

    // ---- operations the GUI calls directly ----
    QString mode_name() const;
    int build_log_program();
    void new_log_file_name();
    // The dated name that new_log_file_name would take now, without taking it: ".csv" when
    // `current` has it, else ".txt".
    QString dated_log_file_name(const QString& current) const;
    // Values are doubles from the parsed reply to the writers; NaN marks a value that did not
    // arrive (its text is "nan").
    void set_value(int column, double value);
    // The column the next parsed value goes to (1..240), and the record's last column with it.
    void set_cell_pointer(cell_move how, int value = 0);
    QString column_text(int column) const;
    // Appends a record whose number, date and time are the value texts of columns 0 to 2 (see
    // record_sink::write_external_record).
    int write_external_record(int last) { return records_.write_external_record(last); }
    // Config/config.xml read into the settings and device bindings (at start-up, before the
    // worker starts), and written from them (0, or -1 when it can't be written, said on the
    // console).
    void read_core_config();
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

    // ---- configuration (written by the GUI, read by the worker) ----
    std::atomic<int> PortNo{2};
    std::atomic<int> LogInterval{60};
    std::atomic<int> CommMode{0};
    std::atomic<int> ScanPause{200};
    // "Resume logging after a restart": on for a new folder tree; a config.xml written before
    // the setting existed turns it off, so an existing station behaves as it always did.
    std::atomic<int> ResumeLogging{1};
    // "Record times in UTC": the time stamps of the log, its file names and the interval grid
    // in UTC instead of local time.
    std::atomic<int> RecordUTC{0};
    QString port_text() const { return port_text_.copy(); }
    void set_port_text(const QString& text) { port_text_.assign(text); }
    // The log file name inside the LOG folder: at most 255 bytes, cut at a character boundary.
    QString log_file_name() const { return records_.log_file_name(); }
    void set_log_file_name(const QString& name) { records_.set_log_file_name(name); }

    // ---- shared records ----
    // The 62 device records, in address order "0".."9", "a".."z", "A".."Z". The list never
    // changes length. The logging program is derived from them and shares their lock.
    struct device_model {
        QVector<idev> list;
        QStringList log_program;
    };
    guarded<device_model> devices;

    // The last line received in answer to a single command, an option read or an identification.
    QString last_cmd_reply() const { return last_cmd_reply_.copy(); }

    // How each device (by index, as `devices`) has behaved since logging started.
    device_health health(int index) const;

    // ---- state the GUI reads ----
    std::atomic<int> mode{0};
    std::atomic<int> run_flag{0};
    // The number the next record gets: the records of the run so far.
    int record_counter() const { return records_.count(); }
    std::atomic<qint64> log_time{0};
    // When logging was last stopped (seconds since 1970); -1 before the first stop.
    qint64 stop_time() const { return stop_time_.load(); }
    // The interval the logging cycle keeps: the LogInterval setting, or a minute when that is
    // not usable (0 or less).
    int logging_interval() const;
    // The log writer's complaint while records wait for the log file; empty while all is well.
    QString log_status() const { return records_.log_status(); }
    // Scans started since construction, and the index of the address being polled (62 when the
    // scan has passed the last one): the main window's progress line.
    std::atomic<int> scans_started{0};
    int scan_position() const { return scan_index_.load(); }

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

public Q_SLOTS:
    void do_cmd(QString command, int option = 0);
    // The list must be a device's option list or identification list in `devices`: the worker
    // writes the results into it under the devices lock.
    void do_multicmd(QVector<dev_opt>* dolist, QString addr);
    void do_identify_doc(QVector<sdi12ident_itm>* list, QString addr);

protected:
    void run() override;

private:
    // How long a single command or an option read (1 s) and an identification command (1.5 s)
    // wait for their reply.
    static constexpr int command_wait_ms = 1000;
    static constexpr int ident_wait_ms = 1500;

    void post(std::function<void()> request) { requests_.post(std::move(request)); }
    void step();
    void print(const QString& text) const;

    // link
    void do_open_link();
    void send_command(const QByteArray& command);
    bool receive_step();
    int quiet_ms() const;
    void discard_input();
    void stray_line(const QByteArray& line, const QString& reason);
    void count_health(char address, int device_health::*counter);

    // engine
    enum line_codes { code_nothing = 0, code_done = 1 };
    // What is known of the measurement a device was last asked for in this cycle.
    struct measurement_state {
        bool asked = false;           // a measurement command went to the device in this cycle
        bool valid = false;           // ... and it was acknowledged
        bool crc = false;             // its data replies carry a CRC
        bool request_pending = false; // its service request is awaited
        bool request_overdue = false; // ... and was given up: a bare address may still come
        int announced = 0;            // n of its reply
        int received = 0;             // values stored, or passed over, so far
        quint32 ready_tick = 0;       // when its data are due (reply + ttt)
    };
    int classify_line();
    void program_reset();
    void program_fetch();
    void program_suspend(quint32 resume_tick);
    bool program_resume();
    bool program_lists(const QByteArray& command) const;
    int last_program_column() const;
    void set_cell_from_program(int cell);
    void store_values(const QVector<double>& values);
    void skip_cells(int count);
    measurement_state* measurement_of(char address);
    void logging_step();
    void logging_line(const QByteArray& line);
    void logging_program_step();
    bool prepare_data_command();
    void start_command(int step);
    void settle_after_retries();
    void send_awaiting(int step);
    void retry_rule(const char* text);
    void resend_or_give_up(const char* text);
    void command_failed();
    void measure_reply(const reply_check& reply);
    void concurrent_reply(const reply_check& reply);
    void data_reply(const reply_check& reply);
    void service_request_received();
    void service_request_missed();
    qint32 reply_limit_ms(const QByteArray& command) const;
    qint32 ms_until(quint32 tick) const;
    void command_step();
    void list_step(int count, int wait_ms, const std::function<QByteArray()>& item_command,
                   const std::function<void(const QString&)>& item_reply,
                   const std::function<void()>& item_silent);
    void send_request(const QByteArray& command);
    bool reply_wait_over(int wait_ms) const;
    bool take_reply_line();
    void option_list_step();
    void ident_list_step();
    void drain();

    // scan
    void do_start_scan();
    void scan_step();
    void parse_ident_reply(const QByteArray& line);
    void store_ident(const QByteArray& line);
    void finish_scan();

    // logging cycle
    void do_start_stop_logging(int on);
    void begin_logging(bool resume);
    int prepare_resumed_log(bool* header);
    void remember_logging(bool on);
    void cycle_start();
    void start_record_columns();
    void mark_missing_values();
    int record_width();
    void cycle_end();
    void report_health();
    int record_last_column(const QVector<int>& formula_columns);
    bool cycle_due();
    qint64 next_record_time(qint64 now) const;
    void watch_wall_clock();

    bool tick_passed(quint32 deadline) const;

    variable_table& variables_;
    core_clock& clock_;

    guarded<QString> port_text_;
    guarded<QString> last_cmd_reply_;
    std::atomic<qint64> stop_time_{-1};
    record_sink records_{variables_, [this](const QString& text) { print(text); }};
    // Where the next parsed value goes (1..240) and the last column of the record. The formula
    // pass moves them too, from whichever thread writes the record.
    struct cell_state {
        int pointer = 1;
        int highest = 1;
    };
    guarded<cell_state> cells_;

    // ---- worker-owned ----
    int prev_mode_ = 0;
    bool logging_remembered_ = false; // what Config/logstate.xml says
    int step_ = 0;
    int step_counter_ = 0;
    quint32 deadline_ = 0;     // tick count of the scan, command and delay waits
    qint64 next_log_time_ = 0; // seconds since 1970 of the next cycle
    // The wall clock and the monotonic clock at the last look, to see the wall clock step.
    qint64 wall_ref_ms_ = 0;
    qint64 monotonic_ref_ms_ = 0;
    bus_io bus_{clock_, [this](const QString& text) { print(text); },
                [this](const QString& text) { Q_EMIT printline(text); }};
    int byte_mark_ = 0;
    QByteArray in_flight_; // the command whose reply is awaited

    int prog_pos_ = 0;
    int prog_high_ = 0;
    struct pending_section {
        int position;
        quint32 resume_tick;
    };
    std::vector<pending_section> pending_;
    QByteArray cmd_buf_;
    char cur_addr_ = 0;
    quint32 send_tick_ = 0;
    quint32 request_deadline_ = 0; // end of the service-request wait
    qint64 watchdog_ms_ = 0;       // 0: not armed
    int retry_count_ = 0;
    bool settling_ = false;    // replies to earlier sends of a retried command may still come
    char settle_addr_ = 0;     // ... from this sensor
    quint32 settle_until_ = 0; // ... until then
    int send_step_ = 0;        // the step of the command waiting for that
    QByteArray last_m_reply_;
    int ready_secs_ = 0;
    char measure_addr_ = 0; // address of the last measurement command: WAITRESP waits for it
    int measure_line_ = -1; // its program position
    std::array<measurement_state, device_count> measurements_{};
    std::map<int, int> known_counts_; // program position of a measurement -> n it last announced
    int record_last_ = 2;             // the last column of every record of this run
    bool beyond_reported_ = false;

    guarded<std::array<device_health, device_count>> health_;

    QString cmd_text_;
    int cmd_option_ = 0;
    QVector<dev_opt>* opt_list_ = nullptr;
    QVector<sdi12ident_itm>* ident_list_ = nullptr;
    int list_index_ = 0;
    QString list_addr_;
    std::atomic<int> scan_index_{0}; // also read by the GUI (scan_position)
    // The identifications before the current scan, by slot, and whether a scan has started
    // without reaching its end (a scan restarted meanwhile keeps comparing with the older ones).
    QVector<QString> scan_previous_idents_;
    bool scan_open_ = false;
    int scan_wait_ = 200;

    friend struct core_test_access;
};
