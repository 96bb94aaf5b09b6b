// The SDI-12 transaction engine: the logging program and its execution within a cycle.

#include "sdi12_core.h"
#include "varlist.h"

#include <charconv>

namespace {

constexpr int reply_wait_ms = 500; // silence after which a command is sent again
constexpr int max_retries = 4;     // five sends in all
// The number of logging steps one state may last before logging_step reports a timeout and goes
// back to the program step; states 105, 150 and 160 reset the count themselves.
constexpr int watchdog_steps = 30000;
// program_resume takes an entry only when its time is strictly earlier than now, so a section
// waits more than 30 s.
constexpr int resume_after_s = 30; // a concurrent section is resumed this much later
constexpr int max_cell = 240;
// The longest number token parse_values reads, sign included; longer runs are cut at this length
// and the rest starts a new token.
constexpr int max_token = 16;

// A decimal integer at the start of text, after leading blanks; 0 when there is none.
int leading_int(const QByteArray& text) {
    // Leading spaces or tabs and one '+' are skipped; from_chars leaves value at 0 when no digits
    // follow or the number overflows. For example, "DLY 250" gives 250 from " 250", and "-3" gives
    // -3.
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

// Only a capital E marks an exponent; a lower-case e ends the token.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'E';
}

} // namespace

// Takes the signed difference of the unsigned ticks, so the test holds across the 32-bit wrap for
// deadlines less than about 24 days ahead.
bool sdi12_core::tick_passed(quint32 deadline) const {
    return static_cast<qint32>(clock_.tick_ms() - deadline) > 0;
}

// ---------------------------------------------------------------- program operations

int sdi12_core::build_log_program() {
    // Holds the device lock for the whole build. Titles are cleared first, so a column no entry
    // names this time keeps no stale title.
    auto d = devices.lock();
    varlist.with([](QVector<var_itm>& table) {
        for (var_itm& item : table)
            item.title.clear();
    });
    d->log_program.clear();
    for (idev& dev : d->list) {
        if (dev.cfg_file.isEmpty())
            continue;
        int col = dev.start_col;
        for (const dev_log& entry : qAsConst(dev.logs)) {
            // A cell entry moves the column and also emits a CELL line, so the cell pointer moves
            // at the same place at run time. For example, start_col 10 with cell 2 gives CELL 12.
            if (entry.cell >= 0) {
                col = dev.start_col + entry.cell;
                d->log_program.append(QStringLiteral("CELL %1").arg(col));
            }
            if (!entry.title.isEmpty()) {
                const QString title = entry.title + QLatin1Char('(') + dev.addr + QLatin1Char(')');
                varlist.with([&](QVector<var_itm>& table) {
                    if (col >= 0 && col < table.size())
                        table[col].title = title;
                });
                // Each titled entry takes one column, so titles after a CELL entry count on from
                // it.
                ++col;
            }
            if (!entry.cmd.isEmpty()) {
                QString cmd = entry.cmd;
                // A leading lower-case a stands for the device's address, so aM! on device 3
                // becomes 3M!.
                if (cmd.at(0) == QLatin1Char('a'))
                    cmd.replace(0, 1, dev.addr);
                d->log_program.append(cmd);
            }
        }
        // end_col comes from the device's cell count, not from the column the entries reached.
        dev.end_col = dev.start_col + dev.cells - 1;
    }
    return d->log_program.size();
}

void sdi12_core::program_reset() {
    prog_pos_ = 0;
    prog_high_ = 0;
    pending_.clear();
}

// Any position outside the program yields END, including the one program_suspend sets past the
// end. Lines are cut to 255 bytes. prog_high_ records the furthest position fetched.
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

// Remembers the line after the concurrent command for 30 s later. It then moves to the next line
// containing START, so the next fetch reads that START line and the rest of the program runs while
// the sensor measures. With no START left, it moves past the end, so the next fetch gives END.
void sdi12_core::program_suspend() {
    pending_.push_back({prog_pos_, clock_.utc_seconds() + resume_after_s});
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

// Takes the first due section, erases it and jumps back to it. Otherwise it moves on to the
// furthest line fetched, so a START met inside a resumed section continues the main run instead of
// repeating it.
bool sdi12_core::program_resume() {
    const qint64 now = clock_.utc_seconds();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->resume_time < now) {
            prog_pos_ = it->position;
            pending_.erase(it);
            return true;
        }
    }
    if (prog_pos_ < prog_high_)
        prog_pos_ = prog_high_;
    return false;
}

// Returns code_done for lines handled at once, code_nothing to stop fetching, or a step number;
// the caller sends only codes below 100. Keywords are tested before the second character, so "3M!"
// gives 2, "3D0!" gives 3 and "3C!" gives 7. DLY sets step 150 itself and returns code_nothing, so
// the caller leaves that step in place.
int sdi12_core::classify_line() {
    const QByteArray& line = cmd_buf_;
    if (line.startsWith("CELL")) {
        set_cell_pointer(0, leading_int(line.mid(4)));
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

// Values start at the first sign within the first 10 bytes, skipping the address; with no sign
// there, parsing starts at byte 0. Each token runs to the next sign not preceded by E. For
// example, "0+1.5-2.3E+01" gives 1.5, then -23. The loop ends at the first byte that starts no
// token.
void sdi12_core::parse_values(const QByteArray& line) {
    int pos = 0;
    for (int i = 0; i < qMin(10, line.size()); ++i) {
        if (line.at(i) == '+' || line.at(i) == '-') {
            pos = i;
            break;
        }
    }
    for (;;) {
        const int start = pos;
        if (pos < line.size() && (line.at(pos) == '+' || line.at(pos) == '-'))
            ++pos;
        while (pos < line.size() && pos - start < max_token) {
            const char c = line.at(pos);
            const bool exponent_sign =
                (c == '+' || c == '-') && pos > start && line.at(pos - 1) == 'E';
            if (!is_number_char(c) && !exponent_sign)
                break;
            ++pos;
        }
        if (pos == start)
            return;
        // Locale-independent, like the bus: '.' is the decimal point whatever the desktop says.
        const char* begin = line.constData() + start;
        const char* end = line.constData() + pos;
        const bool negative = *begin == '-';
        if (*begin == '+' || *begin == '-')
            ++begin;
        float value = 0;
        std::from_chars(begin, end, value);
        if (negative)
            value = -value;

        // Each value goes to the cell the pointer names and moves the pointer on, so later D
        // replies fill the following columns; a pointer outside 1..240 drops the value.
        const int cell = cells_.with([](const cell_state& c) { return c.pointer; });
        if (cell >= 1 && cell <= max_cell) {
            set_value(cell, value);
            // The record ends at the last column that received a value, so the highest cell
            // follows the column just written, not the pointer to the next free one (which would
            // add an empty column to every record).
            cells_.with([cell](cell_state& c) {
                // The pointer stops at 240, so further values overwrite cell 240.
                c.pointer = qMin(cell + 1, max_cell);
                c.highest = qMax(c.highest, cell);
            });
        } else {
            print(QStringLiteral("Index Column Error"));
        }
    }
}

// ---------------------------------------------------------------- logging steps

void sdi12_core::logging_step() {
    // One byte is read before the state is examined, so a line completed by this byte already
    // counts as a reply; a step of 0 or below means logging is stopped.
    receive_step();
    if (step_ <= 0) {
        ++step_counter_;
        return;
    }
    if (step_counter_ > watchdog_steps) {
        print(QStringLiteral("**TIMEOUT ERROR"));
        step_ = 1;
        step_counter_ = 0;
    }
    ++step_counter_;

    // Any line completed since the command was fetched counts as its reply, whatever it holds.
    const bool replied = line_count_ > line_mark_;
    switch (step_) {
    case 100:
        cycle_start();
        break;
    case 105:
        step_counter_ = 0;
        if (cycle_due())
            step_ = 100;
        break;
    case 1:
        logging_program_step();
        break;
    case 2:
        if (replied) {
            step_ = 1;
            last_m_reply_ = last_line_;
            // The three digits after the address give the seconds until the measurement is ready.
            // With the echo "0M!00052", the search for '0' starts at '!' and finds index 3, so
            // "005" gives 5; without an echo, "00052" gives the same.
            int from = last_line_.indexOf('!');
            const int at = last_line_.indexOf(cur_addr_, from < 0 ? 0 : from);
            ready_secs_ = leading_int(at >= 0 ? last_line_.mid(at + 1, 3) : last_line_.mid(1, 3));
        } else {
            retry_rule("RETRY-M");
        }
        break;
    case 3:
        if (replied) {
            parse_values(last_line_);
            step_ = 1;
        } else {
            retry_rule("RETRY");
        }
        break;
    // A concurrent command is never retried; without a reply it waits until the watchdog ends it.
    case 7:
        if (replied) {
            program_suspend();
            step_ = 1;
        }
        break;
    case 106:
        if (replied) {
            step_ = 1;
        } else if (waitresp_deadline_ < clock_.utc_ms()) {
            print(QStringLiteral("WAITRESP TIMEOUT"));
            step_ = 1;
        }
        break;
    case 150:
        step_counter_ = 0;
        if (tick_passed(deadline_))
            step_ = 1;
        break;
    case 160:
        step_counter_ = 0;
        // The cycle ends only when no suspended section remains; until then it resumes each one as
        // it falls due.
        if (pending_.empty())
            cycle_end();
        else if (program_resume())
            step_ = 1;
        break;
    default:
        break;
    }
}

// Lines handled at once (CELL, START, TIMEOUT) run in a single step; the loop stops at the first
// line that must wait. line_mark_ is set before each fetch so that only later lines count as
// replies.
void sdi12_core::logging_program_step() {
    for (;;) {
        line_mark_ = line_count_;
        program_fetch();
        print(QString::fromLatin1(cmd_buf_));
        cur_addr_ = cmd_buf_.isEmpty() ? '\0' : cmd_buf_.at(0);
        const int code = classify_line();
        if (code == code_done)
            continue;
        if (code == code_nothing)
            return;
        if (code < 100) {
            // Partial input is dropped so that stale bytes do not join the new reply.
            rx_buf_.clear();
            send_command(cmd_buf_);
        }
        step_ = code;
        step_counter_ = 0;
        send_time_ = clock_.utc_ms();
        resp_deadline_ = send_time_ + reply_wait_ms;
        last_byte_time_ = send_time_;
        retry_count_ = 0;
        if (code == 106)
            waitresp_deadline_ = clock_.utc_ms() + qint64(ready_secs_) * 1000;
        if (code == 2)
            ready_secs_ = 5;
        return;
    }
}

// The deadline counts from the last byte received, so a reply still arriving is not cut off. After
// 500 ms of silence the command is sent again, up to four times. After that the program moves on
// with no values from that command.
void sdi12_core::retry_rule(const char* text) {
    resp_deadline_ = last_byte_time_ + reply_wait_ms;
    const qint64 now = clock_.utc_ms();
    if (resp_deadline_ >= now)
        return;
    if (retry_count_ < max_retries) {
        print(QLatin1String(text));
        rx_buf_.clear();
        send_command(cmd_buf_);
        last_byte_time_ = clock_.utc_ms();
        resp_deadline_ = last_byte_time_ + reply_wait_ms;
        ++retry_count_;
    } else {
        step_ = 1;
    }
}
