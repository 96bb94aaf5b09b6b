// The request modes: one command and its reply, reading a device's options, and running an
// identification list.

#include "command_requests.h"

#include "option_commands.h"

#include <limits>

namespace {

constexpr int drain_ms = 500;
constexpr int drain_max_reads = 1000000;
constexpr int lines_per_step = 64;

} // namespace

command_requests::command_requests(core_context& context, bus_exchange& exchange, events out)
    : context_(context)
    , exchange_(exchange)
    , out_(std::move(out)) {}

void command_requests::start_command(const QString& command, int option) {
    command_ = command;
    option_ = option;
    step_ = step_send;
}

void command_requests::start_option_list(QVector<dev_opt>* list, const QString& address) {
    options_ = list;
    address_ = address;
    index_ = 0;
    step_ = step_drain;
}

void command_requests::start_ident_list(QVector<sdi12ident_itm>* list, const QString& address) {
    idents_ = list;
    address_ = address;
    index_ = 0;
    step_ = step_drain;
}

int command_requests::quiet_ms(bool command, int wait_ms) const {
    if (step_ == step_reply)
        return exchange_.reply_quiet_ms(wait_ms);
    if (command)
        return step_ == step_next ? std::numeric_limits<int>::max() : 0;
    return step_ == step_done ? -1 : 0;
}

void command_requests::command_step() {
    switch (step_) {
    case step_send:
        exchange_.send_request(command_.toLatin1());
        step_ = step_reply;
        break;
    case step_reply:
        if (exchange_.take_reply_line()) {
            last_reply_.assign(QString::fromLatin1(exchange_.bus().last_line));
            out_.command_finished();
            if (option_ != 0)
                out_.command_event(option_);
            step_ = step_next;
        } else if (exchange_.reply_wait_over(command_wait_ms)) {
            step_ = step_next;
        }
        break;
    case step_next:
        // Listening: what comes is shown on the console, nothing is awaited.
        for (int i = 0; i < lines_per_step && exchange_.receive_step(); ++i) {
        }
        break;
    default:
        break;
    }
}

// What is still coming in from before the list is shown and dropped.
void command_requests::drain() {
    const quint32 until = context_.clock.tick_ms() + drain_ms;
    for (int reads = 0; reads < drain_max_reads && !exchange_.tick_passed(until); ++reads) {
        const int lines = exchange_.bus().line_count;
        if (!exchange_.receive_step()) {
            exchange_.bus().wait_for_input(qMax(1, exchange_.ms_until(until)));
            continue;
        }
        if (exchange_.bus().line_count != lines && !exchange_.bus().last_line.isEmpty())
            exchange_.stray_line(exchange_.bus().last_line, QStringLiteral("before the list"));
    }
}

// The common course of an option list and an identification list: drain what is pending, then
// per item send its command and wait for one reply line; the index runs to the end of the list.
void command_requests::list_step(int count, int wait_ms,
                                 const std::function<QByteArray()>& item_command,
                                 const std::function<void(const QString&)>& item_reply,
                                 const std::function<void()>& item_silent) {
    if (index_ >= count) {
        context_.run_flag = 0;
        step_ = step_done;
        return;
    }
    switch (step_) {
    case step_drain:
        drain();
        step_ = step_send;
        break;
    case step_send:
        exchange_.send_request(item_command());
        step_ = step_reply;
        break;
    case step_reply:
        if (exchange_.take_reply_line()) {
            const QString reply = QString::fromLatin1(exchange_.bus().last_line);
            last_reply_.assign(reply);
            item_reply(reply);
            step_ = step_next;
        } else if (exchange_.reply_wait_over(wait_ms)) {
            item_silent();
            step_ = step_next;
        }
        break;
    case step_next:
        ++index_;
        step_ = step_send;
        break;
    default:
        break;
    }
}

// The lists live in the device records: every look at them is under the devices lock, and the
// index is checked again each time, since a list may have been reloaded meanwhile.
void command_requests::option_list_step() {
    const int count = context_.devices.with(
        [this](const device_model&) { return options_ ? options_->size() : 0; });
    list_step(
        count, command_wait_ms,
        [this] {
            return context_.devices.with([this](const device_model&) {
                return index_ < options_->size()
                           ? option_command(options_->at(index_), 1, address_).toLatin1()
                           : QByteArray();
            });
        },
        [this](const QString& reply) {
            context_.devices.with([&](device_model&) {
                if (index_ < options_->size()) {
                    dev_opt& option = (*options_)[index_];
                    option.reply = reply;
                    option.value = option_value(reply, option.type);
                }
            });
            out_.option_read();
        },
        [] {});
}

void command_requests::ident_list_step() {
    if (index_ < 0)
        return;
    const int count = context_.devices.with(
        [this](const device_model&) { return idents_ ? idents_->size() : 0; });
    list_step(
        count, ident_wait_ms,
        [this] {
            return context_.devices.with([this](device_model&) {
                if (index_ >= idents_->size())
                    return QByteArray();
                sdi12ident_itm& item = (*idents_)[index_];
                if (!item.command.isEmpty())
                    item.status = 1;
                return item.command.toLatin1();
            });
        },
        [this](const QString& reply) {
            context_.devices.with([&](device_model&) {
                if (index_ < idents_->size()) {
                    sdi12ident_itm& item = (*idents_)[index_];
                    item.reply = reply;
                    item.status = 2;
                }
            });
            out_.identification(index_);
        },
        [this] { out_.identification(-1); });
}
