/*
 * Acts as a Hayes-style modem between the recorder and a remote_logger, as a state machine on
 * mode_ driven by bytes. feed() sends each byte by mode to command parsing, to data lines, or to
 * giving up a dial. poll() must be called often with the time, because only it completes a dial,
 * acts on "+++" after its guard time, and runs a command left without CR after command_idle_ms.
 * Online, whole data lines go to the logger and its reply lines come back, shaped by the faults
 * chosen when each dial starts. Replies leave through output_, and notices through the optional
 * event_.
 */
#include "hayes_modem.h"

namespace {

const QByteArray connect_text = "CONNECT 9600";
constexpr int longest_line = 1000; // a longer line from the recorder is noise

} // namespace

hayes_modem::hayes_modem(const settings& s, remote_logger& logger, output_function output,
                         event_function event)
    : s_(s)
    , logger_(logger)
    , output_(std::move(output))
    , event_(std::move(event))
    , echo_(s.echo) {}

void hayes_modem::event(const QString& text) {
    if (event_)
        event_(text);
}

void hayes_modem::result(const QByteArray& text) {
    // Results are framed by CRLF on both sides.
    output_("\r\n" + text + "\r\n");
}

void hayes_modem::feed(const QByteArray& bytes, qint64 now_ms) {
    for (char c : bytes) {
        switch (mode_) {
        case online:
            data_byte(c, now_ms);
            break;
        case dialling:
            // A key pressed while dialling gives the call up, as a real modem does (the
            // recorder's hang-up after a dial nobody answered); the end of the dial command
            // is no key.
            if (c == '\r' || c == '\n')
                break;
            mode_ = command_mode;
            result("NO CARRIER");
            event(QStringLiteral("call %1: dialling given up").arg(calls_));
            break;
        default:
            command_byte(c, now_ms);
            break;
        }
        // Updated for every byte in every mode, so the guard time before "+++" counts silence
        // since any byte.
        last_byte_ms_ = now_ms;
    }
}

void hayes_modem::poll(qint64 now_ms) {
    // A no_answer call has dial_due_ms_ at -1, which never comes due, so it stays dialling until a
    // key is pressed.
    if (mode_ == dialling && dial_due_ms_ >= 0 && now_ms >= dial_due_ms_) {
        if (faults_.busy) {
            mode_ = command_mode;
            result("BUSY");
            event(QStringLiteral("call %1: busy").arg(calls_));
        } else if (faults_.no_carrier) {
            mode_ = command_mode;
            result("NO CARRIER");
            event(QStringLiteral("call %1: no carrier").arg(calls_));
        } else {
            // A fresh connection clears the held pluses, the partial line and the record count, so
            // the drop and cut counts start again for each call.
            mode_ = online;
            last_byte_ms_ = now_ms;
            pluses_ = 0;
            data_line_.clear();
            record_lines_ = 0;
            result(connect_text);
            event(QStringLiteral("call %1: connected").arg(calls_));
        }
    }
    // Pluses wait until the guard time has passed after the last one. Exactly three go to command
    // mode; one or two are released as data.
    if (mode_ == online && pluses_ > 0 && now_ms - plus_time_ms_ >= s_.guard_ms) {
        if (pluses_ == 3) {
            pluses_ = 0;
            mode_ = online_command;
            result("OK");
            event(QStringLiteral("call %1: command mode").arg(calls_));
        } else {
            release_pluses();
        }
    }
    // A command without CR still runs once the line has been idle for command_idle_ms.
    if (mode_ != online && mode_ != dialling && !command_.isEmpty() &&
        now_ms - command_time_ms_ >= s_.command_idle_ms) {
        const QByteArray line = command_;
        command_.clear();
        execute(line, now_ms);
    }
}

void hayes_modem::command_byte(char c, qint64 now_ms) {
    if (c == '\n')
        return; // commands end at CR; the LF after it is not part of anything
    if (echo_)
        output_(QByteArray(1, c));
    if (c == '\r') {
        const QByteArray line = command_;
        command_.clear();
        execute(line, now_ms);
        return;
    }
    // Characters past 1000 are dropped, but the idle timer still restarts.
    if (command_.size() < longest_line)
        command_ += c;
    command_time_ms_ = now_ms;
}

void hayes_modem::execute(const QByteArray& text, qint64 now_ms) {
    const QByteArray line = text.trimmed().toUpper();
    if (!line.startsWith("AT"))
        return; // not a command: ignored, as a modem does
    const QByteArray command = line.mid(2);
    if (command.startsWith('D')) {
        // Dialling while a call is held in online command mode is refused.
        if (mode_ == online_command) {
            result("ERROR");
            return;
        }
        ++calls_;
        // The faults are looked up afresh for each call by its count.
        faults_ = call_faults::for_call(s_.faults, calls_);
        if (faults_.reset) {
            logger_.reset(faults_.reset, now_ms);
            event(QStringLiteral("call %1: the logger was reset").arg(calls_));
        }
        // Taken from the untrimmed-case text so the number keeps its case; mid(3) skips "ATD". For
        // example, "ATDT123" gives "T123", and the T is then stripped to leave "123".
        QByteArray number = text.trimmed().mid(3);
        if (number.startsWith('T') || number.startsWith('P') || number.startsWith('t') ||
            number.startsWith('p'))
            number = number.mid(1);
        event(QStringLiteral("call %1: dialled %2")
                  .arg(calls_)
                  .arg(QString::fromLatin1(number.trimmed())));
        mode_ = dialling;
        dial_due_ms_ = faults_.no_answer ? -1 : now_ms + s_.connect_delay_ms;
        return;
    }
    // H and Z both hang up into command mode; Z also restores echo from the settings.
    if (command.startsWith('H') || command.startsWith('Z')) {
        if (mode_ == online_command)
            event(QStringLiteral("call %1: hung up").arg(calls_));
        mode_ = command_mode;
        if (command.startsWith('Z'))
            echo_ = s_.echo;
        result("OK");
        return;
    }
    // ATO resumes data only from online command mode; anywhere else it falls through to a plain
    // OK.
    if (command.startsWith('O') && mode_ == online_command) {
        mode_ = online;
        last_byte_ms_ = now_ms;
        result(connect_text);
        return;
    }
    result("OK");
}

// "+++" needs a guard time of silence before it, and its pluses close together; anything else
// is data.
void hayes_modem::data_byte(char c, qint64 now_ms) {
    if (c == '+' && pluses_ < 3) {
        const bool starts = pluses_ == 0 && now_ms - last_byte_ms_ >= s_.guard_ms;
        const bool continues = pluses_ > 0 && now_ms - plus_time_ms_ < s_.guard_ms;
        // With a guard of 1000 ms and the last byte at 0: a '+' at 1200 starts the escape, and '+'
        // at 1300 and 1400 continue it. A '+' at 500 is data.
        if (starts || continues) {
            ++pluses_;
            plus_time_ms_ = now_ms;
            return;
        }
    }
    // Held pluses go into the line before this byte, so they keep their place.
    release_pluses();
    if (c == '\r' || c == '\n') {
        // CR and LF both end a line; the empty line between the two of a CRLF is not sent.
        if (!data_line_.isEmpty())
            to_logger(data_line_, now_ms);
        data_line_.clear();
        return;
    }
    if (data_line_.size() < longest_line)
        data_line_ += c;
}

void hayes_modem::release_pluses() {
    // Held pluses are dropped when they would make the line longer than longest_line.
    if (mode_ == online && data_line_.size() + pluses_ <= longest_line)
        data_line_ += QByteArray(pluses_, '+');
    pluses_ = 0;
}

void hayes_modem::to_logger(const QByteArray& line, qint64 now_ms) {
    // The HELLO is swallowed and nothing goes back, so the recorder waits for an answer.
    if (faults_.no_hello && line == "HELLO") {
        event(QStringLiteral("call %1: HELLO not answered").arg(calls_));
        return;
    }
    const remote_logger::reply reply = logger_.answer(line, now_ms);
    for (const QByteArray& text : reply.lines) {
        if (reply.records) {
            ++record_lines_;
            if (faults_.drop && record_lines_ > faults_.drop) {
                drop_line(QStringLiteral("dropped after %1 records").arg(faults_.drop));
                return;
            }
            if (faults_.cut_line == record_lines_) {
                // Sends the first half of the line: 40 bytes become 20, followed by CRLF.
                output_(text.left(text.size() / 2) + "\r\n");
                event(QStringLiteral("call %1: record line %2 cut").arg(calls_).arg(record_lines_));
                continue;
            }
        }
        output_(text + "\r\n");
    }
}

void hayes_modem::drop_line(const QString& why) {
    // Behaves like a lost carrier: back to command mode with the data state cleared.
    mode_ = command_mode;
    pluses_ = 0;
    data_line_.clear();
    result("NO CARRIER");
    event(QStringLiteral("call %1: line %2").arg(calls_).arg(why));
}
