#pragma once

#include "bus_exchange.h"
#include "core_context.h"
#include "guarded.h"
#include "reply_match.h"

#include <QByteArray>
#include <QVector>

#include <atomic>
#include <map>
#include <set>
#include <vector>

// Where the cell pointer goes: to a column, on to the next one, or back to the start of a record.
enum class cell_move { to = 0, next = 1, reset = 3 };

// The SDI-12 transaction engine: the logging program built from the device descriptions, and
// its execution within one cycle, line by line: each command sent and its reply awaited with
// retries, measurement replies giving the ready time, service requests awaited, concurrent
// measurements suspended and resumed, data replies parsed into consecutive columns from the
// cell pointer. The worker's own object, but for the cell pointer, which the formula pass moves
// too.
class logging_program {
public:
    // Where the program is.
    enum program_step : int {
        step_idle = 0,
        step_next_line = 1,             // fetch the next line of the program and act on it
        step_measure_reply = 2,         // the reply to aM! (atttn) is awaited
        step_data_reply = 3,            // the reply to aDn! or aRn!
        step_concurrent_reply = 7,      // the reply to aC! (atttnn)
        step_service_request = 106,     // WAITRESP: the last measurement's service request
        step_request_before_data = 108, // a data command waits for its measurement's request
        step_settle = 109,              // earlier sends of a retried command may still answer
        step_ident_next = 120,          // a sensor that may have been swapped is asked aI!
        step_ident_reply = 121,         // ... and its identification awaited
        step_delay = 150,               // DLY n
        step_program_end = 160,         // END: the suspended concurrent sections are awaited
    };
    // What a program line asks for: nothing more this step, or the next line at once; else
    // the step that awaits its reply.
    enum line_code : int { code_nothing = 0, code_done = 1 };

    static constexpr int max_cell = 240;

    logging_program(core_context& context, bus_exchange& exchange);

    // The program and the column titles rebuilt from the devices; returns its length.
    int build();
    // The last column a record of this program has (at most 240).
    int last_column() const;

    // The sensors found swapped for another one ("Sensor 1 changed"), whose values are not
    // logged until they are bound again; empty when none is. Any thread.
    QString changed_sensors() const { return changed_text_.copy(); }

    // A logging run starts: no measurement counts are known yet.
    void start_run();
    // A cycle starts: the program from its first line, no measurement known.
    void start_cycle();
    void stop() { step_ = step_idle; }

    // The lines that have come in, each the reply awaited or a stray line; first thing every
    // step, so that a line that arrived before a deadline counts even when the worker gets to it
    // late.
    void take_lines();
    // One step of the program. True when the program has ended and nothing is suspended: the
    // cycle's record is due.
    bool step();
    // How long the step has nothing to do unless a byte comes (see sdi12_core::quiet_ms).
    int quiet_ms() const;

    // ---- the cell pointer: where the next parsed value goes (1..240), and the record's last
    // column. Any thread.
    void set_cell_pointer(cell_move how, int value = 0);
    int cell_pointer() const;
    int highest_cell() const;
    void set_highest_cell(int cell);

private:
    friend struct core_test_access;

    struct pending_section {
        int position;
        quint32 resume_tick;
    };
    struct cell_state {
        int pointer = 1;
        int highest = 1;
    };

    int classify_line();
    void program_reset();
    void program_fetch();
    void program_suspend(quint32 resume_tick);
    bool program_resume();
    bool program_lists(const QByteArray& command) const;
    void set_cell_from_program(int cell);
    struct described_cells {
        int first = 0;
        int last = -1;
        int count = 0; // 0: the values are not bounded by a description
    };
    described_cells cells_of(char address) const;
    int store_values(const QVector<double>& values, const QVector<int>& decimals);
    bool room_left() const;
    void report_extra_values(int sent, int refused);
    void skip_cells(int count);
    void logging_line(const QByteArray& line);
    void next_line_step();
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
    // Swapped sensors: what a cycle showed, the identification asked at the next one.
    void note_answered(int count);
    void review_cycle();
    void ask_next_identification();
    void identification_reply(const reply_check& reply);
    QString bound_ident(char address) const;
    bool changed(char address);
    void update_changed_text();

    core_context& context_;
    bus_exchange& exchange_;
    guarded<cell_state> cells_;

    int step_ = step_idle;
    int prog_pos_ = 0;
    int prog_high_ = 0;
    std::vector<pending_section> pending_;
    QByteArray cmd_buf_;
    char cur_addr_ = 0;
    quint32 deadline_ = 0;         // end of a DLY
    quint32 request_deadline_ = 0; // end of the service-request wait
    qint64 watchdog_ms_ = 0;       // 0: not armed
    int retry_count_ = 0;
    bool settling_ = false;    // replies to earlier sends of a retried command may still come
    char settle_addr_ = 0;     // ... from this sensor
    quint32 settle_until_ = 0; // ... until then
    int send_step_ = 0;        // the step of the command waiting for that
    int ready_secs_ = 0;
    char measure_addr_ = 0; // address of the last measurement command: WAITRESP waits for it
    int measure_line_ = -1; // its program position
    std::map<int, int> known_counts_; // program position of a measurement -> n it last announced
    std::set<char> extra_reported_;   // sensors said to send more values than described, this run
    // A sensor swapped for another one at its address: noticed when it announces another
    // number of values than expected, or answers again after it fell silent, and confirmed by
    // its identification at the next cycle.
    std::map<char, int> announced_;   // this cycle: values announced by each sensor's measurements
    std::set<char> failed_;           // this cycle: sensors whose measurement got no reply
    std::set<char> silent_;           // sensors whose last measurement got no reply
    std::map<char, int> expected_;    // values expected of a sensor, when not its cells
    std::map<char, int> suspect_;     // identification to ask at the next cycle -> count announced
    std::map<char, QString> changed_; // sensors that identified differently -> the ident bound then
    guarded<QString> changed_text_;   // any thread
    std::atomic<bool> bindings_changed_{false}; // set by build() (the windows' thread)
};
