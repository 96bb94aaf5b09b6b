#pragma once

#include "bus_exchange.h"
#include "core_context.h"
#include "guarded.h"
#include "records.h"

#include <QString>
#include <QVector>

#include <functional>

// The requests of the windows that put commands on the bus outside the logging cycle: a single
// command and its reply (then listening), reading every option of a device, and running an
// identification list. The worker's own object; the lists it writes live in the device records
// and are written under their lock.
class command_requests {
public:
    // Where each request is.
    enum request_step : int {
        step_idle = 0,
        step_send = 1,   // the command (or the list's next item) goes out
        step_reply = 2,  // its reply is awaited
        step_next = 9,   // a list: on to the next item; a single command: listening
        step_done = 10,  // a list has been run to its end
        step_drain = 100 // a list starts: what is still coming in is dropped first
    };
    // How long a single command or an option read (1 s) and an identification command (1.5 s)
    // wait for their reply.
    static constexpr int command_wait_ms = 1000;
    static constexpr int ident_wait_ms = 1500;

    // What the requests tell the windows (the core's signals).
    struct events {
        std::function<void()> command_finished;
        std::function<void(int option)> command_event;
        std::function<void()> option_read;
        std::function<void(int index)> identification; // -1: an item went unanswered
    };

    command_requests(core_context& context, bus_exchange& exchange, events out);

    // The request begins; the core has put itself into the request's mode.
    void start_command(const QString& command, int option);
    void start_option_list(QVector<dev_opt>* list, const QString& address);
    void start_ident_list(QVector<sdi12ident_itm>* list, const QString& address);

    void command_step();
    void option_list_step();
    void ident_list_step();
    // How long the step has nothing to do unless a byte comes (see sdi12_core::quiet_ms).
    int quiet_ms(bool command, int wait_ms) const;
    // The request has had its answer: a single command (`command`) its reply, or the wait for
    // it is over (what comes later is only listened to); a list has run to its end.
    bool done(bool command) const { return command ? step_ == step_next : step_ == step_done; }

    // The last line received in answer to a single command, an option read or an
    // identification. Any thread.
    QString last_reply() const { return last_reply_.copy(); }

private:
    friend struct core_test_access;

    void list_step(int count, int wait_ms, const std::function<QByteArray()>& item_command,
                   const std::function<void(const QString&)>& item_reply,
                   const std::function<void()>& item_silent);
    void drain();

    core_context& context_;
    bus_exchange& exchange_;
    events out_;
    guarded<QString> last_reply_;

    int step_ = step_idle;
    QString command_;
    int option_ = 0;
    QVector<dev_opt>* options_ = nullptr;
    QVector<sdi12ident_itm>* idents_ = nullptr;
    int index_ = 0;
    QString address_;
};
