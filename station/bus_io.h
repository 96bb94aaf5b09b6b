#pragma once

#include "bus_link.h"
#include "core_clock.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The core's side of the bus: the link of the comm mode, each command put on it with the
// framing the comm mode asks for (a break, or a "%" marker where a converter stands in between),
// and the reply lines assembled from what comes in. The worker's own object: every call on the
// core's worker thread, where the link is made, used and closed.
class bus_io {
public:
    // The link for a comm mode, its port number and its port text (host:port); none for a mode
    // without a bus of its own. Tests give links of their own.
    using link_maker = std::function<std::unique_ptr<bus_link>(int comm_mode, int port_number,
                                                               const QString& port_text)>;
    // A console line, and characters echoed as they come in (the line end as "\r\n").
    using reporter = std::function<void(const QString& text)>;

    bus_io(core_clock& clock, reporter line, reporter echo);
    ~bus_io();

    void set_link_maker(link_maker maker) { make_link_ = std::move(maker); }

    // Opens the link of the comm mode, reporting what failed. A serial port is opened anew; a
    // network connection that stands is kept. A link made for another mode, port or address
    // is replaced. Nothing in the modes without a bus of the core's own.
    void open(int comm_mode, int port_number, const QString& port_text);
    bool is_open() const;
    // While logging, at every cycle's start: the link of the comm mode kept working. A serial
    // port that broke (a read or write error, its device gone) or that can't be opened is said
    // once, with how often it is tried (retry_s), and opened again at every call until it
    // works, which is said too. A network connection that dropped is connected again.
    void keep_open(int comm_mode, int port_number, const QString& port_text, int retry_s);
    // The link broke or can't be opened, and has not worked since.
    bool lost() const { return lost_; }
    // Why the link could not be opened at the last open ("COM3 cannot be opened: no such
    // device"); empty when it is open.
    QString open_problem() const;
    // Closes a serial port so that another program can use it.
    void release();
    // The link goes (the worker's end).
    void close();

    // Puts a command on the bus: up to its first line end, framed for the comm mode.
    void send(const QByteArray& command, int comm_mode);
    // Reads what has arrived, up to the end of one line: a wait then sees every line in turn.
    // True when anything was read.
    bool receive_step();
    // Waits until a byte can be read or ms have passed. A link that can't be waited on (none
    // open, a connection gone) leaves the time to be slept.
    void wait_for_input(int ms);

    // A message after echoed characters of an unfinished line starts a line of its own: true
    // (once) when such characters were echoed. Any thread.
    bool end_echoed_line() const { return echo_open_.exchange(false); }

    // ---- the line as the worker sees it ----
    QByteArray rx_buf;          // the line coming in
    QByteArray last_line;       // the last complete line, without its LF
    int line_count = 0;         // lines completed
    int byte_count = 0;         // characters of lines
    quint32 last_byte_tick = 0; // when the last byte came
    quint64 bytes_received = 0; // every byte since construction (tests wait on these two)
    quint64 bytes_sent = 0;
    char last_sent_addr = 0; // the address of the last command sent

private:
    // The link of the comm mode, made anew when the mode, port or address changed.
    bool make_link(int comm_mode, int port_number, const QString& port_text);
    // After link I/O: a link that broke and closed itself is said once.
    void notice_fault();
    void report_lost(const QString& reason);

    core_clock& clock_;
    reporter line_;
    reporter echo_;
    link_maker make_link_;
    std::unique_ptr<bus_link> link_;
    int link_mode_ = -1;
    int link_port_ = -1;
    QString link_text_;
    bool lost_ = false;
    bool link_up_ = false; // the link opened and has not been seen broken since
    int retry_s_ = 0;      // how often a lost link is tried again (at every cycle's start)
    mutable std::atomic<bool> echo_open_{false};
};

// The links of the comm modes: a serial port (named as the console names it), a TCP connection
// to the host:port of the port text; none in the modes without a bus or without an address.
std::unique_ptr<bus_link> make_bus_link(int comm_mode, int port_number, const QString& port_text);
