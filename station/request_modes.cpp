// The request modes: one command and its reply, reading a device's options, and running an
// identification list.

#include "option_commands.h"
#include "sdi12_core.h"

namespace {

constexpr int drain_ms = 500;
constexpr int drain_max_reads = 1000000;
constexpr int lines_per_step = 64;

} // namespace

// Sends the command and notes what its reply will be matched against.
void sdi12_core::send_request(const QByteArray& command) {
    discard_input();
    if (!command.isEmpty())
        send_command(command);
    in_flight_ = command;
    send_tick_ = clock_.tick_ms();
    bus_.last_byte_tick = send_tick_;
}

// Takes the lines that have come in until one is the reply to the command in flight (true,
// the reply in bus_.last_line); the others are stray.
bool sdi12_core::take_reply_line() {
    for (int i = 0; i < lines_per_step; ++i) {
        const int lines = bus_.line_count;
        receive_step();
        if (bus_.line_count == lines)
            return false;
        const command_shape shape = shape_of(in_flight_);
        measurement_state* m = measurement_of(shape.address);
        const bool crc = shape.kind == command_shape::data && m && m->crc;
        const reply_check check =
            match_reply({in_flight_, CommMode.load(), awaited::reply, crc}, bus_.last_line);
        if (check.accepted) {
            // A measurement asked by hand: the data commands after it carry its CRC, if any.
            if (m &&
                (shape.kind == command_shape::measure || shape.kind == command_shape::concurrent))
                m->crc = shape.crc;
            return true;
        }
        if (!check.echo)
            stray_line(bus_.last_line, check.reason);
    }
    return false;
}

void sdi12_core::command_step() {
    switch (step_) {
    case 1:
        send_request(cmd_text_.toLatin1());
        step_ = 2;
        break;
    case 2:
        if (take_reply_line()) {
            last_cmd_reply_.assign(QString::fromLatin1(bus_.last_line));
            Q_EMIT command_finished();
            if (cmd_option_ != 0)
                Q_EMIT cmd_event(cmd_option_);
            step_ = 9;
        } else if (reply_wait_over(command_wait_ms)) {
            step_ = 9;
        }
        break;
    case 9:
        // Listening: what comes is shown on the console, nothing is awaited.
        for (int i = 0; i < lines_per_step && receive_step(); ++i) {
        }
        break;
    default:
        break;
    }
}

// What is still coming in from before the list is shown and dropped.
void sdi12_core::drain() {
    const quint32 until = clock_.tick_ms() + drain_ms;
    for (int reads = 0; reads < drain_max_reads && !tick_passed(until); ++reads) {
        const int lines = bus_.line_count;
        if (!receive_step()) {
            bus_.wait_for_input(qMax(1, ms_until(until)));
            continue;
        }
        if (bus_.line_count != lines && !bus_.last_line.isEmpty())
            stray_line(bus_.last_line, QStringLiteral("before the list"));
    }
}

// The common course of an option list and an identification list: drain what is pending, then
// per item send its command and wait for one reply line; the index runs to the end of the list.
void sdi12_core::list_step(int count, int wait_ms, const std::function<QByteArray()>& item_command,
                           const std::function<void(const QString&)>& item_reply,
                           const std::function<void()>& item_silent) {
    if (list_index_ >= count) {
        run_flag = 0;
        step_ = 10;
        return;
    }
    switch (step_) {
    case 100:
        drain();
        step_ = 1;
        break;
    case 1:
        send_request(item_command());
        step_ = 2;
        break;
    case 2:
        if (take_reply_line()) {
            const QString reply = QString::fromLatin1(bus_.last_line);
            last_cmd_reply_.assign(reply);
            item_reply(reply);
            step_ = 9;
        } else if (reply_wait_over(wait_ms)) {
            item_silent();
            step_ = 9;
        }
        break;
    case 9:
        ++list_index_;
        step_ = 1;
        break;
    default:
        break;
    }
}

// The lists live in the device records: every look at them is under the devices lock, and the
// index is checked again each time, since a list may have been reloaded meanwhile.
void sdi12_core::option_list_step() {
    const int count =
        devices.with([this](const device_model&) { return opt_list_ ? opt_list_->size() : 0; });
    list_step(
        count, command_wait_ms,
        [this] {
            return devices.with([this](const device_model&) {
                return list_index_ < opt_list_->size()
                           ? option_command(opt_list_->at(list_index_), 1, list_addr_).toLatin1()
                           : QByteArray();
            });
        },
        [this](const QString& reply) {
            devices.with([&](device_model&) {
                if (list_index_ < opt_list_->size()) {
                    dev_opt& option = (*opt_list_)[list_index_];
                    option.reply = reply;
                    option.value = option_value(reply, option.type);
                }
            });
            Q_EMIT multicommand_finished();
        },
        [] {});
}

void sdi12_core::ident_list_step() {
    if (list_index_ < 0)
        return;
    const int count =
        devices.with([this](const device_model&) { return ident_list_ ? ident_list_->size() : 0; });
    list_step(
        count, ident_wait_ms,
        [this] {
            return devices.with([this](device_model&) {
                if (list_index_ >= ident_list_->size())
                    return QByteArray();
                sdi12ident_itm& item = (*ident_list_)[list_index_];
                if (!item.command.isEmpty())
                    item.status = 1;
                return item.command.toLatin1();
            });
        },
        [this](const QString& reply) {
            devices.with([&](device_model&) {
                if (list_index_ < ident_list_->size()) {
                    sdi12ident_itm& item = (*ident_list_)[list_index_];
                    item.reply = reply;
                    item.status = 2;
                }
            });
            Q_EMIT sdi12_ident_event(list_index_);
        },
        [this] { Q_EMIT sdi12_ident_event(-1); });
}
