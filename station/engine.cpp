// The SDI-12 transaction engine: the logging program and its execution within a cycle.
//
// Every line that comes in is matched to the command in flight (reply_match.h): only a line of
// the right address and form is its reply; anything else is a stray line, shown and counted,
// and the wait goes on. Values go into consecutive columns from the cell pointer, but a
// measurement's values are kept in their own columns whatever happens: a data command that
// fails, or a reply with fewer values, moves the pointer past the values that did not come, so
// that no later value lands in a column that is not its own. Missing values stay NaN.

#include "sdi12_core.h"
#include "sdi12_timing.h"
#include "variable_table.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int reply_silence_ms = 500; // silence after which a command is sent again
constexpr int max_retries = 4;        // five sends in all
// Bounds of one reply, from the SDI-12 timing (sdi12_timing.h): the command takes its break
// and marking and a character time per character, the reply's first character comes within
// its start time, and the reply takes at most the longest reply's time.
constexpr int break_and_marking_ms = sdi12_break_ms + sdi12_marking_ms;
// What the link adds: a USB adapter buffers 1-16 ms, a TCP converter tens of ms, a cellular
// link a few hundred.
constexpr int link_latency_ms = 500;
// A service request is due at most ttt seconds after the measurement reply; it then takes its
// time on the wire and the link's latency on top. The same margin is given a concurrent
// measurement before its data are asked for.
constexpr int ready_margin_ms = sdi12_service_request_ms + link_latency_ms;
// The watchdog only catches a wait that outlives its own deadline by this much.
constexpr int watchdog_slack_ms = 10000;
constexpr int max_cell = 240;
constexpr int beyond_cells = max_cell + 1; // the pointer past the last cell: values are refused
constexpr int lines_per_step = 64;

// A decimal integer at the start of text, after leading blanks; 0 when there is none.
int leading_int(const QByteArray& text) {
    int i = 0;
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t'))
        ++i;
    int value = 0;
    const char* begin = text.constData() + i;
    const char* end = text.constData() + text.size();
    if (begin < end && *begin == '+')
        ++begin;
    std::from_chars(begin, end, value);
    return value;
}

} // namespace

bool sdi12_core::tick_passed(quint32 deadline) const {
    return static_cast<qint32>(clock_.tick_ms() - deadline) > 0;
}

qint32 sdi12_core::ms_until(quint32 tick) const {
    return static_cast<qint32>(tick - clock_.tick_ms());
}

qint32 sdi12_core::reply_limit_ms(const QByteArray& command) const {
    return break_and_marking_ms + qRound(command.size() * sdi12_char_ms) + sdi12_reply_start_ms +
           sdi12_longest_reply_ms + link_latency_ms;
}

// ---------------------------------------------------------------- program operations

int sdi12_core::build_log_program() {
    auto d = devices.lock();
    variables_.with([](QVector<var_itm>& table) {
        for (var_itm& item : table)
            item.title.clear();
    });
    d->log_program.clear();
    for (idev& dev : d->list) {
        if (dev.cfg_file.isEmpty())
            continue;
        int col = dev.start_col;
        for (const dev_log& entry : qAsConst(dev.logs)) {
            if (entry.cell >= 0) {
                col = dev.start_col + entry.cell;
                d->log_program.append(QStringLiteral("CELL %1").arg(col));
            }
            if (!entry.title.isEmpty()) {
                const QString title = entry.title + QLatin1Char('(') + dev.addr + QLatin1Char(')');
                variables_.with([&](QVector<var_itm>& table) {
                    if (col >= 0 && col < table.size())
                        table[col].title = title;
                });
                ++col;
            }
            if (!entry.cmd.isEmpty()) {
                QString cmd = entry.cmd;
                if (cmd.at(0) == QLatin1Char('a'))
                    cmd.replace(0, 1, dev.addr);
                d->log_program.append(cmd);
            }
        }
        dev.end_col = dev.start_col + dev.cells - 1;
    }
    return d->log_program.size();
}

// The last column a record of this program has: the columns of every described device, every
// column a CELL line names, every titled column and every formula column, at most 240. Values
// that land further (a program set up by hand, a sensor with more values than described) are
// found in the first cycle; later records keep the width of the first.
int sdi12_core::last_program_column() const {
    int last = 2;
    devices.with([&](const device_model& d) {
        for (const idev& dev : d.list) {
            if (!dev.cfg_file.isEmpty() && dev.cells > 0)
                last = qMax(last, dev.start_col + dev.cells - 1);
        }
        for (const QString& line : d.log_program) {
            if (line.startsWith(QLatin1String("CELL")))
                last = qMax(last, leading_int(line.mid(4).toLatin1()));
        }
    });
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = 3; i < table.size() && i <= max_cell; ++i) {
            if (!table.at(i).title.isEmpty() || table.at(i).formula.startsWith(QLatin1Char('=')))
                last = qMax(last, i);
        }
    });
    return qMin(last, max_cell);
}

void sdi12_core::program_reset() {
    prog_pos_ = 0;
    prog_high_ = 0;
    pending_.clear();
}

void sdi12_core::program_fetch() {
    devices.with([this](const device_model& d) {
        if (prog_pos_ >= 0 && prog_pos_ < d.log_program.size())
            cmd_buf_ = d.log_program.at(prog_pos_).toLatin1().left(255);
        else
            cmd_buf_ = QByteArrayLiteral("END");
    });
    ++prog_pos_;
    prog_high_ = qMax(prog_high_, prog_pos_);
}

void sdi12_core::program_suspend(quint32 resume_tick) {
    pending_.push_back({prog_pos_, resume_tick});
    const QStringList program =
        devices.with([](const device_model& d) { return unshared(d.log_program); });
    for (int i = prog_pos_; i < program.size(); ++i) {
        prog_pos_ = i;
        prog_high_ = qMax(prog_high_, i);
        if (program.at(i).contains(QLatin1String("START")))
            return;
    }
    prog_pos_ = program.size() + 1;
    prog_high_ = qMax(prog_high_, prog_pos_);
}

bool sdi12_core::program_resume() {
    const quint32 now = clock_.tick_ms();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (static_cast<qint32>(now - it->resume_tick) >= 0) {
            prog_pos_ = it->position;
            pending_.erase(it);
            return true;
        }
    }
    if (prog_pos_ < prog_high_)
        prog_pos_ = prog_high_;
    return false;
}

// Whether the program itself asks `command` of its device after the current line and before
// that device's next measurement: then the engine leaves the next data command to it.
bool sdi12_core::program_lists(const QByteArray& command) const {
    const char address = command.at(0);
    return devices.with([&](const device_model& d) {
        for (int i = prog_pos_; i < d.log_program.size(); ++i) {
            const QByteArray line = d.log_program.at(i).toLatin1();
            if (line == command)
                return true;
            const command_shape shape = shape_of(line);
            if (shape.address == address &&
                (shape.kind == command_shape::measure || shape.kind == command_shape::concurrent))
                return false;
        }
        return false;
    });
}

int sdi12_core::classify_line() {
    const QByteArray& line = cmd_buf_;
    if (line.startsWith("CELL")) {
        set_cell_from_program(leading_int(line.mid(4)));
        return code_done;
    }
    if (line.startsWith("DLY")) {
        step_ = 150;
        deadline_ = clock_.tick_ms() + static_cast<quint32>(leading_int(line.mid(3)));
        return code_nothing;
    }
    if (line.startsWith("START")) {
        program_resume();
        return code_done;
    }
    if (line.startsWith("TIMEOUT"))
        return code_done;
    if (line.startsWith("WAITRESP"))
        return 106;
    if (line.startsWith("END"))
        return 160;
    if (line.size() >= 2) {
        switch (line.at(1)) {
        case 'D':
        case 'R':
            return 3;
        case 'M':
        case 'S':
            return 2;
        case 'C':
            return 7;
        default:
            break;
        }
    }
    if (line.endsWith('!'))
        return 106;
    return code_nothing;
}

// ---------------------------------------------------------------- cells

// A CELL line beyond the last cell points past it: the values meant for those columns are
// refused rather than written over column 240.
void sdi12_core::set_cell_from_program(int cell) {
    cells_.with([cell](cell_state& c) {
        c.pointer = qBound(0, cell, beyond_cells);
        if (c.pointer <= max_cell)
            c.highest = qMax(c.highest, c.pointer);
    });
}

void sdi12_core::store_values(const QVector<double>& values) {
    for (double value : values) {
        const int cell = cells_.with([](const cell_state& c) { return c.pointer; });
        if (cell < 1 || cell > max_cell) {
            print(QStringLiteral("Index Column Error"));
            continue;
        }
        set_value(cell, value);
        // The record's width is fixed per run; the highest cell follows the column written.
        cells_.with([cell](cell_state& c) {
            c.pointer = cell + 1;
            c.highest = qMax(c.highest, cell);
        });
    }
}

// Values that will not come keep their columns: the pointer moves past them.
void sdi12_core::skip_cells(int count) {
    if (count <= 0)
        return;
    cells_.with([count](cell_state& c) { c.pointer = qMin(c.pointer + count, beyond_cells); });
}

sdi12_core::measurement_state* sdi12_core::measurement_of(char address) {
    if (!is_bus_address(address))
        return nullptr;
    return &measurements_[static_cast<size_t>(address_to_index(QLatin1Char(address)))];
}

// ---------------------------------------------------------------- logging steps

void sdi12_core::logging_step() {
    // Whatever has come in is taken first, so that a line that arrived before a deadline counts
    // even when the worker gets to it late.
    for (int i = 0; i < lines_per_step && step_ > 0; ++i) {
        const int lines = bus_.line_count;
        receive_step();
        if (bus_.line_count == lines)
            break;
        logging_line(bus_.last_line);
    }
    if (step_ <= 0)
        return;
    if (watchdog_ms_ > 0 && clock_.monotonic_ms() > watchdog_ms_) {
        print(QStringLiteral("**TIMEOUT ERROR"));
        watchdog_ms_ = 0;
        step_ = 1;
    }

    switch (step_) {
    case 100:
        cycle_start();
        break;
    case 105:
        if (cycle_due())
            step_ = 100;
        break;
    case 1:
        logging_program_step();
        break;
    case 2:
    case 7:
        retry_rule("RETRY-M");
        break;
    case 3:
        retry_rule("RETRY");
        break;
    case 106:
    case 108:
        if (tick_passed(request_deadline_))
            service_request_missed();
        break;
    case 109:
        if (tick_passed(settle_until_)) {
            settling_ = false;
            send_awaiting(send_step_);
        }
        break;
    case 150:
        if (tick_passed(deadline_))
            step_ = 1;
        break;
    case 160:
        if (pending_.empty())
            cycle_end();
        else if (program_resume())
            step_ = 1;
        break;
    default:
        break;
    }
}

// One complete line while the program runs: the reply awaited, or a stray line.
void sdi12_core::logging_line(const QByteArray& line) {
    const int comm = CommMode.load();
    if (step_ == 106 || step_ == 108) {
        const reply_check check = match_reply(
            {QByteArray(1, measure_addr_) + "M!", comm, awaited::service_request}, line);
        if (check.accepted)
            service_request_received();
        else
            stray_line(line, check.reason);
        return;
    }
    if (step_ != 2 && step_ != 3 && step_ != 7) {
        stray_line(line, QStringLiteral("no reply awaited"));
        return;
    }
    const measurement_state* m = measurement_of(cur_addr_);
    const bool crc = step_ == 3 && m && m->asked && m->valid && m->crc;
    const reply_check check = match_reply({cmd_buf_, comm, awaited::reply, crc}, line);
    // The service request that was given up on may still come, just before the data reply: the
    // address alone is taken for it once, and the wait goes on (a sensor that has no data says
    // so again when asked again).
    measurement_state* late = measurement_of(cur_addr_);
    if (step_ == 3 && late && late->request_overdue && check.body.size() == 1 &&
        check.body.at(0) == cur_addr_) {
        late->request_overdue = false;
        stray_line(line, QStringLiteral("late service request"));
        return;
    }
    if (check.accepted) {
        if (step_ == 2)
            measure_reply(check);
        else if (step_ == 7)
            concurrent_reply(check);
        else
            data_reply(check);
        return;
    }
    if (check.garbled) {
        print(QStringLiteral("CRC error: %1").arg(visible_text(line)));
        count_health(cur_addr_, &device_health::crc_failures);
        resend_or_give_up(step_ == 3 ? "RETRY" : "RETRY-M");
        return;
    }
    if (check.echo)
        return;
    stray_line(line, check.reason);
}

void sdi12_core::logging_program_step() {
    watchdog_ms_ = 0;
    for (;;) {
        program_fetch();
        print(QString::fromLatin1(cmd_buf_));
        cur_addr_ = cmd_buf_.isEmpty() ? '\0' : cmd_buf_.at(0);
        const int code = classify_line();
        if (code == code_done)
            continue;
        if (code == code_nothing) {
            if (step_ == 150)
                watchdog_ms_ = clock_.monotonic_ms() + ms_until(deadline_) + watchdog_slack_ms;
            return;
        }
        if (code == 160) {
            step_ = 160;
            return;
        }
        if (code == 106) {
            // Wait for the service request of the last measurement, if one is due.
            const measurement_state* m = measurement_of(measure_addr_);
            if (!m || !m->request_pending)
                continue;
            request_deadline_ = m->ready_tick + ready_margin_ms;
            step_ = 106;
            watchdog_ms_ = clock_.monotonic_ms() + ms_until(request_deadline_) + watchdog_slack_ms;
            return;
        }
        if (code == 3 && !prepare_data_command())
            continue;
        if (step_ == 108)
            return;
        if (code == 2 || code == 7) {
            measure_addr_ = cur_addr_;
            measure_line_ = prog_pos_ - 1;
            if (measurement_state* m = measurement_of(cur_addr_))
                *m = measurement_state{};
            ready_secs_ = 5;
        }
        start_command(code);
        return;
    }
}

// Before a data command: false when it is not to be sent (its measurement failed, or all its
// values are in); step 108 when the measurement's service request is still due.
bool sdi12_core::prepare_data_command() {
    const command_shape shape = shape_of(cmd_buf_);
    measurement_state* m = measurement_of(cur_addr_);
    if (shape.kind != command_shape::data || !m || !m->asked)
        return true; // aRn!, or data without a measurement in this cycle: nothing to go by
    if (!m->valid || m->received >= m->announced) {
        // Asking would give old values or none; the columns of the missing ones stay NaN.
        print(m->valid ? QStringLiteral("%1 not sent: all %2 values are in")
                             .arg(QString::fromLatin1(cmd_buf_))
                             .arg(m->announced)
                       : QStringLiteral("%1 not sent: the measurement failed")
                             .arg(QString::fromLatin1(cmd_buf_)));
        skip_cells(m->announced - m->received);
        m->received = m->announced;
        return false;
    }
    if (m->request_pending) {
        // Asking before the data are ready would abort the measurement: wait for them first.
        request_deadline_ = m->ready_tick + ready_margin_ms;
        measure_addr_ = cur_addr_;
        step_ = 108;
        watchdog_ms_ = clock_.monotonic_ms() + ms_until(request_deadline_) + watchdog_slack_ms;
    }
    return true;
}

// A command that was sent more than once may still be answered by its earlier sends: until
// those replies have had their time, nothing more is asked of that sensor, so that one of them
// can't be taken for the reply to the next command (aD0! and aD1! are answered alike).
void sdi12_core::start_command(int step) {
    if (settling_ && !cmd_buf_.isEmpty() && cmd_buf_.at(0) == settle_addr_ &&
        !tick_passed(settle_until_)) {
        send_step_ = step;
        step_ = 109;
        watchdog_ms_ = clock_.monotonic_ms() + ms_until(settle_until_) + watchdog_slack_ms;
        return;
    }
    settling_ = false;
    send_awaiting(step);
}

void sdi12_core::settle_after_retries() {
    if (retry_count_ == 0)
        return;
    settling_ = true;
    settle_addr_ = cur_addr_;
    settle_until_ = send_tick_ + static_cast<quint32>(reply_limit_ms(cmd_buf_));
}

void sdi12_core::send_awaiting(int step) {
    discard_input();
    send_command(cmd_buf_);
    in_flight_ = cmd_buf_;
    step_ = step;
    step_counter_ = 0;
    send_tick_ = clock_.tick_ms();
    bus_.last_byte_tick = send_tick_;
    retry_count_ = 0;
    watchdog_ms_ = clock_.monotonic_ms() + (max_retries + 1) * qint64(reply_limit_ms(cmd_buf_)) +
                   watchdog_slack_ms;
}

// The reply must start within the silence wait and end within the longest reply the standard
// allows; whatever keeps arriving after that is garbage, and the command is sent again.
void sdi12_core::retry_rule(const char* text) {
    const qint32 since_byte = static_cast<qint32>(clock_.tick_ms() - bus_.last_byte_tick);
    const qint32 since_send = static_cast<qint32>(clock_.tick_ms() - send_tick_);
    if (since_byte <= reply_silence_ms && since_send <= reply_limit_ms(cmd_buf_))
        return;
    resend_or_give_up(text);
}

void sdi12_core::resend_or_give_up(const char* text) {
    if (retry_count_ < max_retries) {
        discard_input();
        print(QLatin1String(text));
        count_health(cur_addr_, &device_health::retries);
        send_command(cmd_buf_);
        send_tick_ = clock_.tick_ms();
        bus_.last_byte_tick = send_tick_;
        ++retry_count_;
        return;
    }
    discard_input();
    print(QStringLiteral("No reply to %1").arg(QString::fromLatin1(cmd_buf_)));
    count_health(cur_addr_, &device_health::timeouts);
    settle_after_retries();
    command_failed();
    in_flight_.clear();
    step_ = 1;
}

// A command given up: its measurement is unusable, its values stay NaN in their own columns.
void sdi12_core::command_failed() {
    measurement_state* m = measurement_of(cur_addr_);
    if (step_ == 2 || step_ == 7) {
        if (m) {
            *m = measurement_state{};
            m->asked = true;
            // How many values it would have given, as last time, keeps later columns in place.
            const auto known = known_counts_.find(measure_line_);
            m->announced = known == known_counts_.end() ? 0 : known->second;
        }
        return;
    }
    if (step_ == 3 && shape_of(cmd_buf_).kind == command_shape::data && m && m->asked && m->valid) {
        skip_cells(m->announced - m->received);
        m->received = m->announced;
    }
}

void sdi12_core::measure_reply(const reply_check& reply) {
    settle_after_retries();
    if (measurement_state* m = measurement_of(cur_addr_)) {
        m->asked = true;
        m->valid = true;
        m->crc = shape_of(cmd_buf_).crc;
        m->announced = reply.count;
        m->ready_tick = clock_.tick_ms() + static_cast<quint32>(reply.ready_seconds) * 1000u;
        m->request_pending = reply.ready_seconds > 0;
    }
    known_counts_[measure_line_] = reply.count;
    last_m_reply_ = bus_.last_line;
    ready_secs_ = reply.ready_seconds;
    in_flight_.clear();
    step_ = 1;
}

// The section waits for its own ready time while the rest of the program runs.
void sdi12_core::concurrent_reply(const reply_check& reply) {
    settle_after_retries();
    const quint32 ready = clock_.tick_ms() + static_cast<quint32>(reply.ready_seconds) * 1000u;
    if (measurement_state* m = measurement_of(cur_addr_)) {
        m->asked = true;
        m->valid = true;
        m->crc = shape_of(cmd_buf_).crc;
        m->announced = reply.count;
        m->ready_tick = ready;
    }
    known_counts_[measure_line_] = reply.count;
    last_m_reply_ = bus_.last_line;
    ready_secs_ = reply.ready_seconds;
    in_flight_.clear();
    program_suspend(reply.ready_seconds > 0 ? ready + ready_margin_ms : ready);
    step_ = 1;
}

void sdi12_core::data_reply(const reply_check& reply) {
    settle_after_retries();
    const command_shape shape = shape_of(cmd_buf_);
    measurement_state* m = measurement_of(cur_addr_);
    in_flight_.clear();
    step_ = 1;
    if (shape.kind != command_shape::data || !m || !m->asked || !m->valid) {
        store_values(reply.values);
        return;
    }
    QVector<double> values = reply.values;
    const int room = m->announced - m->received;
    if (values.size() > room) {
        print(QStringLiteral("%1 values beyond the %2 announced are not stored")
                  .arg(values.size() - room)
                  .arg(m->announced));
        values.resize(room);
    }
    store_values(values);
    m->received += values.size();
    if (m->received >= m->announced)
        return;
    if (values.isEmpty() || shape.index >= 9) {
        // No data, or no data command left: the rest of the measurement will not come.
        skip_cells(m->announced - m->received);
        m->received = m->announced;
        return;
    }
    // Fewer values than announced: the next data command, unless the program asks it itself.
    const QByteArray next = QByteArray(1, cur_addr_) + 'D' + char('0' + shape.index + 1) + '!';
    if (program_lists(next))
        return;
    cmd_buf_ = next;
    print(QString::fromLatin1(cmd_buf_));
    start_command(3);
}

void sdi12_core::service_request_received() {
    if (measurement_state* m = measurement_of(measure_addr_))
        m->request_pending = false;
    if (step_ == 108)
        start_command(3);
    else
        step_ = 1;
}

void sdi12_core::service_request_missed() {
    print(QStringLiteral("WAITRESP TIMEOUT"));
    count_health(measure_addr_, &device_health::timeouts);
    if (measurement_state* m = measurement_of(measure_addr_)) {
        m->request_pending = false;
        m->request_overdue = true;
    }
    if (step_ == 108)
        start_command(3);
    else
        step_ = 1;
}

// ---------------------------------------------------------------- waiting

// A single command, an option read or an identification: answered within wait_ms, but a reply
// still coming in is not cut off, up to the longest reply the standard allows.
bool sdi12_core::reply_wait_over(int wait_ms) const {
    const qint32 since_send = static_cast<qint32>(clock_.tick_ms() - send_tick_);
    const qint32 since_byte = static_cast<qint32>(clock_.tick_ms() - bus_.last_byte_tick);
    if (since_send > qMax(wait_ms, reply_limit_ms(in_flight_)))
        return true;
    return since_send > wait_ms && since_byte > reply_silence_ms;
}

// How long the current step has nothing to do unless a byte comes: the worker waits that long
// for input instead of stepping. 0: step at once. -1: no input is read in this state.
int sdi12_core::quiet_ms() const {
    const quint32 now = clock_.tick_ms();
    const auto until = [now](quint32 tick) { return qMax(0, static_cast<qint32>(tick - now)); };
    const auto reply_quiet = [&](int wait_ms) {
        const qint32 since_send = static_cast<qint32>(now - send_tick_);
        const qint32 since_byte = static_cast<qint32>(now - bus_.last_byte_tick);
        const qint32 to_silence = reply_silence_ms - since_byte;
        const qint32 to_limit = qMax(wait_ms, reply_limit_ms(in_flight_)) - since_send;
        const qint32 to_wait = wait_ms - since_send;
        return qMax(0, qMin(to_limit, qMax(to_wait, to_silence)) + 1);
    };
    switch (mode.load()) {
    case mode_logging:
        switch (step_) {
        case 2:
        case 3:
        case 7:
            return reply_quiet(0);
        case 106:
        case 108:
            return until(request_deadline_) + 1;
        case 109:
            return until(settle_until_) + 1;
        case 150:
            return until(deadline_) + 1;
        case 160: {
            if (pending_.empty())
                return 0;
            qint32 first = std::numeric_limits<qint32>::max();
            for (const pending_section& p : pending_)
                first = qMin(first, static_cast<qint32>(p.resume_tick - now));
            return qMax(0, first);
        }
        case 105:
            return static_cast<int>(
                qBound<qint64>(0, next_log_time_ * 1000 - clock_.utc_ms(), 1000000));
        default:
            return step_ > 0 ? 0 : -1;
        }
    case mode_scan:
        return step_ == 2 ? until(deadline_) + 1 : (step_ > 0 ? 0 : -1);
    case mode_command:
        if (step_ == 2)
            return reply_quiet(command_wait_ms);
        return step_ == 9 ? std::numeric_limits<int>::max() : 0;
    case mode_option_list:
    case mode_ident_list:
        if (step_ == 2)
            return reply_quiet(mode.load() == mode_option_list ? command_wait_ms : ident_wait_ms);
        return step_ == 10 ? -1 : 0;
    default:
        return -1;
    }
}
