// The request modes: one command and its reply, reading a device's options, and running an
// identification list.

#include "option_commands.h"
#include "sdi12_core.h"

namespace {

constexpr int command_wait_ms = 1000;
constexpr int ident_wait_ms = 1500;
constexpr int drain_ms = 500;
constexpr int drain_max_reads = 1000000;

} // namespace

void sdi12_core::command_step() {
    switch (step_) {
    case 1:
        receive_step();
        rx_buf_.clear();
        send_command(cmd_text_.toLatin1());
        step_ = 2;
        deadline_ = clock_.tick_ms() + command_wait_ms;
        line_mark_ = line_count_;
        break;
    case 2:
        receive_step();
        if (line_count_ > line_mark_) {
            last_cmd_reply_.assign(QString::fromLatin1(last_line_));
            Q_EMIT cmd_finnished();
            if (cmd_option_ != 0)
                Q_EMIT cmd_event(cmd_option_);
            step_ = 9;
        } else if (tick_passed(deadline_)) {
            step_ = 9;
        }
        break;
    case 9:
        receive_step();
        break;
    default:
        break;
    }
}

void sdi12_core::drain() {
    const quint32 until = clock_.tick_ms() + drain_ms;
    for (int reads = 0; reads < drain_max_reads && !tick_passed(until); ++reads) {
        if (!receive_step())
            clock_.sleep_ms(1); // nothing waiting: no need to spin the processor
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
    case 1: {
        rx_buf_.clear();
        const QByteArray command = item_command();
        if (!command.isEmpty())
            send_command(command);
        step_ = 2;
        deadline_ = clock_.tick_ms() + static_cast<quint32>(wait_ms);
        line_mark_ = line_count_;
        break;
    }
    case 2:
        receive_step();
        if (line_count_ > line_mark_) {
            const QString reply = QString::fromLatin1(last_line_);
            last_cmd_reply_.assign(reply);
            item_reply(reply);
            step_ = 9;
        } else if (tick_passed(deadline_)) {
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
            Q_EMIT multicmd_finnished();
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
