// The SDI-12 transaction engine: the logging program and its execution within a cycle.
//
// Every line that comes in is matched to the command in flight (reply_match.h): only a line of
// the right address and form is its reply; anything else is a stray line, shown and counted,
// and the wait goes on. Values go into consecutive columns from the cell pointer, but a
// measurement's values are kept in their own columns whatever happens: a data command that
// fails, or a reply with fewer values, moves the pointer past the values that did not come, so
// that no later value lands in a column that is not its own. Missing values stay NaN. A sensor
// whose description says how many cells it has never writes beyond them: a generic "first
// value only" description, or a sensor swapped for one with more values, would otherwise fill
// the next sensor's columns, and those plausible numbers would stand where its nan belongs.

#include "logging_program.h"

#include "column_letters.h"
#include "sdi12_timing.h"
#include "text_limits.h"
#include "variable_table.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int max_retries = 4; // five sends in all
// A service request is due at most ttt seconds after the measurement reply; it then takes its
// time on the wire and the link's latency on top.
constexpr int ready_margin_ms = sdi12_service_request_ms + bus_exchange::link_latency_ms;
// After aC! no service request comes: the data are ready at most ttt after the sensor's reply.
// The reply reaches the recorder later by the link's latency, and ttt is counted from its
// arrival, so the latency of a converter never makes the data later than that. What is left is
// the sensor's own clock, which may run a little slow, and the jitter of a converter's buffering:
// tens of milliseconds.
constexpr int concurrent_margin_ms = 40;
// A sensor asked for its data before they are ready answers with its address alone (no data):
// it is asked again after this pause, which ends the line's marking so that the next command
// gets its own break, for as long as its data may still come.
constexpr int not_ready_retry_ms = 100;
constexpr int not_ready_limit_ms = 1000;
// The watchdog only catches a wait that outlives its own deadline by this much.
constexpr int watchdog_slack_ms = 10000;
constexpr int max_cell = logging_program::max_cell;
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

logging_program::logging_program(core_context& context, bus_exchange& exchange)
    : context_(context)
    , exchange_(exchange) {}

// ---------------------------------------------------------------- program operations

void logging_program::start_run() {
    known_counts_.clear();
    extra_reported_.clear();
}

void logging_program::start_cycle() {
    if (bindings_changed_.exchange(false)) {
        silent_.clear();
        expected_.clear();
        suspect_.clear();
        changed_.clear();
    }
    program_reset();
    exchange_.forget_measurements();
    announced_.clear();
    failed_.clear();
    // The identifications asked for come first: a sensor found changed logs nothing from then.
    step_ = suspect_.empty() ? step_next_line : step_ident_next;
}

int logging_program::build() {
    // New bindings: what was known of the sensors behind them no longer holds. The windows
    // build the program, so the worker forgets it at its next cycle.
    bindings_changed_ = true;
    changed_text_.assign(QString());
    auto d = context_.devices.lock();
    context_.variables.with([](QVector<var_itm>& table) {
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
                context_.variables.with([&](QVector<var_itm>& table) {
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
int logging_program::last_column() const {
    int last = 2;
    context_.devices.with([&](const device_model& d) {
        for (const idev& dev : d.list) {
            if (!dev.cfg_file.isEmpty() && dev.cells > 0)
                last = qMax(last, dev.start_col + dev.cells - 1);
        }
        for (const QString& line : d.log_program) {
            if (line.startsWith(QLatin1String("CELL")))
                last = qMax(last, leading_int(line.mid(4).toLatin1()));
        }
    });
    context_.variables.with([&](const QVector<var_itm>& table) {
        for (int i = 3; i < table.size() && i <= max_cell; ++i) {
            if (!table.at(i).title.isEmpty() || table.at(i).formula.startsWith(QLatin1Char('=')))
                last = qMax(last, i);
        }
    });
    return qMin(last, max_cell);
}

void logging_program::program_reset() {
    prog_pos_ = 0;
    prog_high_ = 0;
    pending_.clear();
}

void logging_program::program_fetch() {
    context_.devices.with([this](const device_model& d) {
        if (prog_pos_ >= 0 && prog_pos_ < d.log_program.size())
            cmd_buf_ = d.log_program.at(prog_pos_).toLatin1().left(255);
        else
            cmd_buf_ = QByteArrayLiteral("END");
    });
    ++prog_pos_;
    prog_high_ = qMax(prog_high_, prog_pos_);
}

void logging_program::program_suspend(quint32 resume_tick) {
    pending_.push_back({prog_pos_, resume_tick});
    const QStringList program =
        context_.devices.with([](const device_model& d) { return unshared(d.log_program); });
    for (int i = prog_pos_; i < program.size(); ++i) {
        prog_pos_ = i;
        prog_high_ = qMax(prog_high_, i);
        if (program.at(i).contains(QLatin1String("START")))
            return;
    }
    prog_pos_ = program.size() + 1;
    prog_high_ = qMax(prog_high_, prog_pos_);
}

bool logging_program::program_resume() {
    const quint32 now = context_.clock.tick_ms();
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
bool logging_program::program_lists(const QByteArray& command) const {
    const char address = command.at(0);
    return context_.devices.with([&](const device_model& d) {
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

int logging_program::classify_line() {
    const QByteArray& line = cmd_buf_;
    if (line.startsWith("CELL")) {
        set_cell_from_program(leading_int(line.mid(4)));
        return code_done;
    }
    if (line.startsWith("DLY")) {
        step_ = step_delay;
        deadline_ = context_.clock.tick_ms() + static_cast<quint32>(leading_int(line.mid(3)));
        return code_nothing;
    }
    if (line.startsWith("START")) {
        program_resume();
        return code_done;
    }
    if (line.startsWith("TIMEOUT"))
        return code_done;
    if (line.startsWith("WAITRESP"))
        return step_service_request;
    if (line.startsWith("END"))
        return step_program_end;
    if (line.size() >= 2) {
        switch (line.at(1)) {
        case 'D':
        case 'R':
            return step_data_reply;
        case 'M':
        case 'S':
            return step_measure_reply;
        case 'C':
            return step_concurrent_reply;
        default:
            break;
        }
    }
    if (line.endsWith('!'))
        return step_service_request;
    return code_nothing;
}

// ---------------------------------------------------------------- cells

void logging_program::set_cell_pointer(cell_move how, int value) {
    cells_.with([&](cell_state& cells) {
        if (how == cell_move::reset) {
            cells.pointer = 1;
            cells.highest = 1;
            return;
        }
        const int pointer = qMin(how == cell_move::next ? cells.pointer + 1 : value, max_cell);
        cells.pointer = pointer;
        cells.highest = qMax(cells.highest, pointer);
    });
}

int logging_program::cell_pointer() const {
    return cells_.with([](const cell_state& c) { return c.pointer; });
}

int logging_program::highest_cell() const {
    return cells_.with([](const cell_state& c) { return c.highest; });
}

void logging_program::set_highest_cell(int cell) {
    cells_.with([cell](cell_state& c) { c.highest = cell; });
}

// A CELL line beyond the last cell points past it: the values meant for those columns are
// refused rather than written over column 240.
void logging_program::set_cell_from_program(int cell) {
    cells_.with([cell](cell_state& c) {
        c.pointer = qBound(0, cell, beyond_cells);
        if (c.pointer <= max_cell)
            c.highest = qMax(c.highest, c.pointer);
    });
}

// The columns the description of the sensor at `address` gives its values; none when it has no
// description that says how many (a program set up by hand, or a description without cells).
logging_program::described_cells logging_program::cells_of(char address) const {
    if (!is_bus_address(address))
        return {};
    const int index = address_to_index(QLatin1Char(address));
    return context_.devices.with([index](const device_model& d) -> described_cells {
        const idev& dev = d.list.at(index);
        if (dev.cfg_file.isEmpty() || dev.cells <= 0)
            return {};
        return {dev.start_col, dev.start_col + dev.cells - 1, dev.cells};
    });
}

// Stores the values from the cell pointer on; returns how many of them fell outside the cells
// the sensor's description gives it and were not stored (a value there would sit in another
// sensor's column, where it looks like that sensor's reading).
int logging_program::store_values(const QVector<double>& values, const QVector<int>& decimals) {
    const described_cells own = cells_of(cur_addr_);
    // A sensor swapped for another keeps its columns nan: they are not the bound sensor's.
    const bool not_its_own = changed(cur_addr_);
    int refused = 0;
    for (int i = 0; i < values.size(); ++i) {
        const double value = values.at(i);
        const int cell = cells_.with([](const cell_state& c) { return c.pointer; });
        if (own.count > 0 && (cell < own.first || cell > own.last)) {
            refused += not_its_own ? 0 : 1;
            continue;
        }
        if (cell < 1 || cell > max_cell) {
            context_.print(QStringLiteral("Index Column Error"));
            continue;
        }
        if (!not_its_own)
            context_.variables.set_value(cell, value, decimals.value(i, log_min_decimals));
        // The record's width is fixed per run; the highest cell follows the column written.
        cells_.with([cell](cell_state& c) {
            c.pointer = cell + 1;
            c.highest = qMax(c.highest, cell);
        });
    }
    return refused;
}

// Whether the sensor's description has room for more values from the cell pointer on.
bool logging_program::room_left() const {
    const described_cells own = cells_of(cur_addr_);
    return own.count == 0 || cell_pointer() <= own.last;
}

// Once per run and sensor: more values than its description has cells.
void logging_program::report_extra_values(int sent, int refused) {
    exchange_.count_health(cur_addr_, &device_health::extra_values, refused);
    if (!extra_reported_.insert(cur_addr_).second)
        return;
    const int cells = cells_of(cur_addr_).count;
    context_.print(QStringLiteral("Sensor %1 sent %2 values, its description has %3 %4; the rest "
                                  "are not logged")
                       .arg(QLatin1Char(cur_addr_))
                       .arg(sent)
                       .arg(cells)
                       .arg(QLatin1String(cells == 1 ? "cell" : "cells")));
}

void logging_program::skip_cells(int count) {
    if (count <= 0)
        return;
    cells_.with([count](cell_state& c) { c.pointer = qMin(c.pointer + count, beyond_cells); });
}

// ---------------------------------------------------------------- logging steps

void logging_program::take_lines() {
    for (int i = 0; i < lines_per_step; ++i) {
        const int lines = exchange_.bus().line_count;
        exchange_.receive_step();
        if (exchange_.bus().line_count == lines)
            break;
        logging_line(exchange_.bus().last_line);
    }
}

bool logging_program::step() {
    if (watchdog_ms_ > 0 && context_.clock.monotonic_ms() > watchdog_ms_) {
        context_.print(QStringLiteral("**TIMEOUT ERROR"));
        watchdog_ms_ = 0;
        step_ = step_next_line;
    }

    switch (step_) {
    case step_next_line:
        next_line_step();
        break;
    case step_measure_reply:
    case step_concurrent_reply:
        retry_rule("RETRY-M");
        break;
    case step_data_reply:
        retry_rule("RETRY");
        break;
    case step_service_request:
    case step_request_before_data:
        if (exchange_.tick_passed(request_deadline_))
            service_request_missed();
        break;
    case step_settle:
        if (exchange_.tick_passed(settle_until_)) {
            settling_ = false;
            send_awaiting(send_step_);
        }
        break;
    case step_delay:
        if (exchange_.tick_passed(deadline_))
            step_ = step_next_line;
        break;
    case step_ident_next:
        ask_next_identification();
        break;
    case step_ident_reply:
        retry_rule("RETRY");
        break;
    case step_program_end:
        if (pending_.empty()) {
            review_cycle();
            return true;
        }
        if (program_resume())
            step_ = step_next_line;
        break;
    default:
        break;
    }
    return false;
}

// One complete line while the program runs: the reply awaited, or a stray line.
void logging_program::logging_line(const QByteArray& line) {
    const int comm = context_.settings.CommMode.load();
    if (step_ == step_service_request || step_ == step_request_before_data) {
        const reply_check check = match_reply(
            {QByteArray(1, measure_addr_) + "M!", comm, awaited::service_request}, line);
        if (check.accepted)
            service_request_received();
        else
            exchange_.stray_line(line, check.reason);
        return;
    }
    if (step_ != 2 && step_ != 3 && step_ != 7 && step_ != step_ident_reply) {
        exchange_.stray_line(line, QStringLiteral("no reply awaited"));
        return;
    }
    const bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_);
    const bool crc = step_ == step_data_reply && m && m->asked && m->valid && m->crc;
    const reply_check check = match_reply({cmd_buf_, comm, awaited::reply, crc}, line);
    // The service request that was given up on may still come, just before the data reply: the
    // address alone is taken for it once, and the wait goes on (a sensor that has no data says
    // so again when asked again).
    bus_exchange::measurement_state* late = exchange_.measurement_of(cur_addr_);
    if (step_ == step_data_reply && late && late->request_overdue && check.body.size() == 1 &&
        check.body.at(0) == cur_addr_) {
        late->request_overdue = false;
        exchange_.stray_line(line, QStringLiteral("late service request"));
        return;
    }
    if (check.accepted) {
        if (step_ == step_ident_reply)
            identification_reply(check);
        else if (step_ == step_measure_reply)
            measure_reply(check);
        else if (step_ == step_concurrent_reply)
            concurrent_reply(check);
        else
            data_reply(check);
        return;
    }
    if (check.garbled) {
        context_.print(QStringLiteral("CRC error: %1").arg(visible_text(line)));
        exchange_.count_health(cur_addr_, &device_health::crc_failures);
        resend_or_give_up(step_ == step_data_reply ? "RETRY" : "RETRY-M");
        return;
    }
    if (check.echo)
        return;
    exchange_.stray_line(line, check.reason);
}

void logging_program::next_line_step() {
    watchdog_ms_ = 0;
    for (;;) {
        program_fetch();
        context_.print(QString::fromLatin1(cmd_buf_));
        cur_addr_ = cmd_buf_.isEmpty() ? '\0' : cmd_buf_.at(0);
        const int code = classify_line();
        if (code == code_done)
            continue;
        if (code == code_nothing) {
            if (step_ == step_delay)
                watchdog_ms_ = context_.clock.monotonic_ms() + exchange_.ms_until(deadline_) +
                               watchdog_slack_ms;
            return;
        }
        if (code == step_program_end) {
            step_ = step_program_end;
            return;
        }
        if (code == step_service_request) {
            // Wait for the service request of the last measurement, if one is due.
            const bus_exchange::measurement_state* m = exchange_.measurement_of(measure_addr_);
            if (!m || !m->request_pending)
                continue;
            request_deadline_ = m->ready_tick + ready_margin_ms;
            step_ = step_service_request;
            watchdog_ms_ = context_.clock.monotonic_ms() + exchange_.ms_until(request_deadline_) +
                           watchdog_slack_ms;
            return;
        }
        if (code == step_data_reply && !prepare_data_command())
            continue;
        if (step_ == step_request_before_data)
            return;
        if (code == step_measure_reply || code == step_concurrent_reply) {
            measure_addr_ = cur_addr_;
            measure_line_ = prog_pos_ - 1;
            if (bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_))
                *m = bus_exchange::measurement_state{};
            ready_secs_ = 5;
        }
        start_command(code);
        return;
    }
}

// Before a data command: false when it is not to be sent (its measurement failed, or all its
// values are in); step 108 when the measurement's service request is still due.
bool logging_program::prepare_data_command() {
    const command_shape shape = shape_of(cmd_buf_);
    bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_);
    if (shape.kind != command_shape::data || !m || !m->asked)
        return true; // aRn!, or data without a measurement in this cycle: nothing to go by
    if (!m->valid || m->received >= m->announced) {
        // Asking would give old values or none; the columns of the missing ones stay NaN.
        context_.print(m->valid ? QStringLiteral("%1 not sent: all %2 values are in")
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
        step_ = step_request_before_data;
        watchdog_ms_ = context_.clock.monotonic_ms() + exchange_.ms_until(request_deadline_) +
                       watchdog_slack_ms;
    }
    return true;
}

// A command that was sent more than once may still be answered by its earlier sends: until
// those replies have had their time, nothing more is asked of that sensor, so that one of them
// can't be taken for the reply to the next command (aD0! and aD1! are answered alike).
void logging_program::start_command(int step) {
    if (settling_ && !cmd_buf_.isEmpty() && cmd_buf_.at(0) == settle_addr_ &&
        !exchange_.tick_passed(settle_until_)) {
        send_step_ = step;
        step_ = step_settle;
        watchdog_ms_ =
            context_.clock.monotonic_ms() + exchange_.ms_until(settle_until_) + watchdog_slack_ms;
        return;
    }
    settling_ = false;
    send_awaiting(step);
}

void logging_program::settle_after_retries() {
    if (retry_count_ == 0)
        return;
    settling_ = true;
    settle_addr_ = cur_addr_;
    settle_until_ =
        exchange_.send_tick + static_cast<quint32>(bus_exchange::reply_limit_ms(cmd_buf_));
}

void logging_program::send_awaiting(int step) {
    exchange_.discard_input();
    exchange_.send_command(cmd_buf_);
    exchange_.in_flight = cmd_buf_;
    step_ = step;
    exchange_.send_tick = context_.clock.tick_ms();
    exchange_.bus().last_byte_tick = exchange_.send_tick;
    retry_count_ = 0;
    watchdog_ms_ = context_.clock.monotonic_ms() +
                   (max_retries + 1) * qint64(bus_exchange::reply_limit_ms(cmd_buf_)) +
                   watchdog_slack_ms;
}

// The reply must start within the silence wait and end within the longest reply the standard
// allows; whatever keeps arriving after that is garbage, and the command is sent again.
void logging_program::retry_rule(const char* text) {
    const qint32 since_byte =
        static_cast<qint32>(context_.clock.tick_ms() - exchange_.bus().last_byte_tick);
    const qint32 since_send = static_cast<qint32>(context_.clock.tick_ms() - exchange_.send_tick);
    if (since_byte <= bus_exchange::reply_silence_ms &&
        since_send <= bus_exchange::reply_limit_ms(cmd_buf_))
        return;
    resend_or_give_up(text);
}

void logging_program::resend_or_give_up(const char* text) {
    if (retry_count_ < max_retries) {
        exchange_.discard_input();
        context_.print(QLatin1String(text));
        exchange_.count_health(cur_addr_, &device_health::retries);
        exchange_.send_command(cmd_buf_);
        exchange_.send_tick = context_.clock.tick_ms();
        exchange_.bus().last_byte_tick = exchange_.send_tick;
        ++retry_count_;
        return;
    }
    exchange_.discard_input();
    context_.print(QStringLiteral("No reply to %1").arg(QString::fromLatin1(cmd_buf_)));
    exchange_.count_health(cur_addr_, &device_health::timeouts);
    settle_after_retries();
    command_failed();
    exchange_.in_flight.clear();
    step_ = step_next_line;
}

// A command given up: its measurement is unusable, its values stay NaN in their own columns.
void logging_program::command_failed() {
    bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_);
    if (step_ == step_ident_reply) {
        // Asked again once it answers a measurement again.
        suspect_.erase(cur_addr_);
        silent_.insert(cur_addr_);
        return;
    }
    if (step_ == step_measure_reply || step_ == step_concurrent_reply) {
        failed_.insert(cur_addr_);
        if (m) {
            *m = bus_exchange::measurement_state{};
            m->asked = true;
            // How many values it would have given, as last time, keeps later columns in place.
            const auto known = known_counts_.find(measure_line_);
            m->announced = known == known_counts_.end() ? 0 : known->second;
        }
        return;
    }
    if (step_ == step_data_reply && shape_of(cmd_buf_).kind == command_shape::data && m &&
        m->asked && m->valid) {
        skip_cells(m->announced - m->received);
        m->received = m->announced;
    }
}

void logging_program::measure_reply(const reply_check& reply) {
    settle_after_retries();
    if (bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_)) {
        m->asked = true;
        m->valid = true;
        m->crc = shape_of(cmd_buf_).crc;
        m->announced = reply.count;
        m->ready_tick =
            context_.clock.tick_ms() + static_cast<quint32>(reply.ready_seconds) * 1000u;
        m->request_pending = reply.ready_seconds > 0;
    }
    known_counts_[measure_line_] = reply.count;
    note_answered(reply.count);
    ready_secs_ = reply.ready_seconds;
    exchange_.in_flight.clear();
    step_ = step_next_line;
}

// The section waits for its own ready time while the rest of the program runs.
void logging_program::concurrent_reply(const reply_check& reply) {
    settle_after_retries();
    const quint32 ready =
        context_.clock.tick_ms() + static_cast<quint32>(reply.ready_seconds) * 1000u;
    if (bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_)) {
        m->asked = true;
        m->valid = true;
        m->crc = shape_of(cmd_buf_).crc;
        m->announced = reply.count;
        m->ready_tick = ready;
        m->section = prog_pos_;
    }
    known_counts_[measure_line_] = reply.count;
    note_answered(reply.count);
    ready_secs_ = reply.ready_seconds;
    exchange_.in_flight.clear();
    program_suspend(reply.ready_seconds > 0 ? ready + concurrent_margin_ms : ready);
    step_ = step_next_line;
}

void logging_program::data_reply(const reply_check& reply) {
    settle_after_retries();
    const command_shape shape = shape_of(cmd_buf_);
    bus_exchange::measurement_state* m = exchange_.measurement_of(cur_addr_);
    exchange_.in_flight.clear();
    step_ = step_next_line;
    if (shape.kind != command_shape::data || !m || !m->asked || !m->valid) {
        if (const int refused = store_values(reply.values, reply.decimals))
            report_extra_values(reply.values.size(), refused);
        return;
    }
    QVector<double> values = reply.values;
    const int room = m->announced - m->received;
    if (values.size() > room) {
        context_.print(QStringLiteral("%1 values beyond the %2 announced are not stored")
                           .arg(values.size() - room)
                           .arg(m->announced));
        values.resize(room);
    }
    if (values.isEmpty() && m->received == 0 && m->section >= 0 &&
        !exchange_.tick_passed(m->ready_tick + not_ready_limit_ms)) {
        // A concurrent measurement whose sensor's clock is a little late: its section waits
        // again, and the rest of the program goes on meanwhile.
        context_.print(QStringLiteral("%1: no data yet, asked again in %2 ms")
                           .arg(QString::fromLatin1(cmd_buf_))
                           .arg(not_ready_retry_ms));
        prog_pos_ = m->section;
        program_suspend(context_.clock.tick_ms() + not_ready_retry_ms);
        return;
    }
    const int refused = store_values(values, reply.decimals);
    m->received += values.size();
    if (refused > 0)
        report_extra_values(m->announced, refused + (m->announced - m->received));
    if (m->received >= m->announced)
        return;
    if (values.isEmpty() || shape.index >= 9 || !room_left()) {
        // No data, no data command left, or no cell left for more: the rest of the measurement
        // is not asked for.
        skip_cells(m->announced - m->received);
        m->received = m->announced;
        return;
    }
    // Fewer values than announced: the next data command, unless the program asks it itself.
    const QByteArray next = QByteArray(1, cur_addr_) + 'D' + char('0' + shape.index + 1) + '!';
    if (program_lists(next))
        return;
    cmd_buf_ = next;
    context_.print(QString::fromLatin1(cmd_buf_));
    start_command(step_data_reply);
}

void logging_program::service_request_received() {
    if (bus_exchange::measurement_state* m = exchange_.measurement_of(measure_addr_))
        m->request_pending = false;
    if (step_ == step_request_before_data)
        start_command(step_data_reply);
    else
        step_ = step_next_line;
}

void logging_program::service_request_missed() {
    context_.print(QStringLiteral("WAITRESP TIMEOUT"));
    exchange_.count_health(measure_addr_, &device_health::timeouts);
    if (bus_exchange::measurement_state* m = exchange_.measurement_of(measure_addr_)) {
        m->request_pending = false;
        m->request_overdue = true;
    }
    if (step_ == step_request_before_data)
        start_command(step_data_reply);
    else
        step_ = step_next_line;
}

// ---------------------------------------------------------------- swapped sensors

void logging_program::note_answered(int count) {
    announced_[cur_addr_] += count;
}

// The identification the sensor at `address` was bound with, from its address on (a converter's
// prefix and the line end left out); empty when none is known.
QString logging_program::bound_ident(char address) const {
    if (!is_bus_address(address))
        return QString();
    const int index = address_to_index(QLatin1Char(address));
    const QString ident =
        context_.devices.with([index](const device_model& d) { return d.list.at(index).ident; });
    const int from = ident.indexOf(QLatin1Char(address));
    return from < 0 ? QString() : ident.mid(from).trimmed();
}

// Whether the sensor at `address` was found changed, and is still bound as it was then (a
// scan that binds it again ends that).
bool logging_program::changed(char address) {
    const auto it = changed_.find(address);
    if (it == changed_.end())
        return false;
    if (bound_ident(address) == it->second)
        return true;
    changed_.erase(it);
    update_changed_text();
    return false;
}

// At the end of a cycle: a bound sensor that announced another number of values than expected,
// or answered again after it fell silent, may be another sensor now; its identification is
// asked at the next cycle.
void logging_program::review_cycle() {
    for (const char address : failed_)
        silent_.insert(address);
    for (const auto& [address, count] : announced_) {
        const described_cells own = cells_of(address);
        if (failed_.count(address) || own.count == 0 || bound_ident(address).isEmpty() ||
            changed(address))
            continue;
        const bool back = silent_.erase(address) > 0;
        const auto expected = expected_.find(address);
        if (back || count != (expected == expected_.end() ? own.count : expected->second))
            suspect_[address] = count;
    }
}

void logging_program::ask_next_identification() {
    if (suspect_.empty()) {
        step_ = step_next_line;
        return;
    }
    cur_addr_ = suspect_.begin()->first;
    cmd_buf_ = QByteArray(1, cur_addr_) + "I!";
    context_.print(QString::fromLatin1(cmd_buf_));
    start_command(step_ident_reply);
}

void logging_program::identification_reply(const reply_check& reply) {
    settle_after_retries();
    exchange_.in_flight.clear();
    const char address = cur_addr_;
    const int count = suspect_[address];
    suspect_.erase(address);
    const QString bound = bound_ident(address);
    QString now = QString::fromLatin1(reply.body);
    now = now.mid(qMax(0, now.indexOf(QLatin1Char(address)))).trimmed();
    if (now == bound) {
        // The same sensor, announcing what it does now (a generic description's sensor with
        // more values, a setting changed): not asked again for that.
        expected_[address] = count;
    } else {
        changed_[address] = bound;
        update_changed_text();
        context_.print(
            QStringLiteral("Sensor %1 changed: it identifies as \"%2\", bound as \"%3\"; "
                           "its values are not logged until it is bound again (scan "
                           "or Setup)")
                .arg(QLatin1Char(address))
                .arg(quoted_text(now), quoted_text(bound)));
    }
    step_ = step_ident_next;
}

void logging_program::update_changed_text() {
    QStringList addresses;
    for (const auto& entry : changed_)
        addresses << QString(QLatin1Char(entry.first));
    changed_text_.assign(addresses.isEmpty()
                             ? QString()
                             : QStringLiteral("%1 %2 changed: not logged")
                                   .arg(QLatin1String(addresses.size() == 1 ? "Sensor" : "Sensors"),
                                        addresses.join(QStringLiteral(", "))));
}

// ---------------------------------------------------------------- waiting

int logging_program::quiet_ms() const {
    const quint32 now = context_.clock.tick_ms();
    const auto until = [now](quint32 tick) { return qMax(0, static_cast<qint32>(tick - now)); };
    switch (step_) {
    case step_measure_reply:
    case step_data_reply:
    case step_concurrent_reply:
    case step_ident_reply:
        return exchange_.reply_quiet_ms(0);
    case step_service_request:
    case step_request_before_data:
        return until(request_deadline_) + 1;
    case step_settle:
        return until(settle_until_) + 1;
    case step_delay:
        return until(deadline_) + 1;
    case step_program_end: {
        if (pending_.empty())
            return 0;
        qint32 first = std::numeric_limits<qint32>::max();
        for (const pending_section& p : pending_)
            first = qMin(first, static_cast<qint32>(p.resume_tick - now));
        return qMax(0, first);
    }
    default:
        return 0;
    }
}
