/*
 * Owns the link of the current comm mode and frames every command for it. A plain SDI-12 line gets
 * a break and marking, a converter a "%" marker, and TCP a "%" prefix. receive_step assembles
 * bytes into lines, echoing them as they arrive. make_link keeps a link until the mode, port or
 * port text changes. open, keep_open and notice_fault share lost_ and link_up_, so a broken link
 * is reported once and its recovery once.
 */
#include "bus_io.h"

#include "comm_modes.h"
#include "sdi12_timing.h"
#include "serial_link.h"
#include "tcp_link.h"
#include "text_limits.h"

#include <QStringList>

namespace {

constexpr int tcp_connect_timeout_ms = 5000;
// A line longer than 250 bytes without an LF is dropped with an overflow message.
constexpr int overflow_length = 250;
// Bounds on the input taken in one step, so that a device that floods the line can't hold the
// worker: the step's deadlines are checked in between.
constexpr int max_read_per_step = 512;

} // namespace

std::unique_ptr<bus_link> make_bus_link(int comm_mode, int port_number, const QString& port_text) {
    // RS-485 at 9600 gets 8N1; every other serial mode gets SDI-12's 1200 7E1.
    if (uses_serial_port(comm_mode))
        return std::make_unique<serial_link>(port_number, comm_mode == comm_rs485_9600
                                                              ? serial_line::fast_9600_8n1
                                                              : serial_line::sdi12_1200_7e1);
    if (comm_mode == comm_tcp) {
        const QStringList parts = port_text.split(QLatin1Char(':'));
        // A port text without ':' gives no link, and open_problem then says it is not an address.
        if (parts.size() < 2)
            return nullptr;
        const auto port = static_cast<quint16>(parts.at(1).trimmed().toInt());
        return std::make_unique<tcp_link>(parts.at(0), port, tcp_connect_timeout_ms);
    }
    return nullptr; // modem and file import: the link belongs to someone else
}

bus_io::bus_io(core_clock& clock, reporter line, reporter echo)
    : clock_(clock)
    , line_(std::move(line))
    , echo_(std::move(echo))
    , make_link_(make_bus_link) {}

bus_io::~bus_io() = default;

bool bus_io::make_link(int comm_mode, int port_number, const QString& port_text) {
    if (!has_bus(comm_mode))
        return false;
    // A null link never counts as the same, so a failed make is tried again at each call.
    const bool same =
        link_ && comm_mode == link_mode_ && port_number == link_port_ && port_text == link_text_;
    if (!same) {
        // The old link is destroyed before the new one is made, so the two never exist at once.
        link_.reset();
        link_ = make_link_(comm_mode, port_number, port_text);
        link_mode_ = comm_mode;
        link_port_ = port_number;
        link_text_ = port_text;
        lost_ = false;
        link_up_ = false;
    }
    return link_ != nullptr;
}

void bus_io::open(int comm_mode, int port_number, const QString& port_text) {
    if (!make_link(comm_mode, port_number, port_text))
        return;
    link_->open();
    link_up_ = link_->is_open();
    for (const QString& error : link_->errors())
        line_(error);
    // Reopening is announced only after a loss was reported.
    if (lost_ && link_->is_open()) {
        lost_ = false;
        line_(link_->label() + QStringLiteral(" open again"));
    }
}

void bus_io::keep_open(int comm_mode, int port_number, const QString& port_text, int retry_s) {
    retry_s_ = retry_s;
    if (!make_link(comm_mode, port_number, port_text))
        return;
    // A network link is only reconnected when it is closed; check and notice_fault are not used
    // here.
    if (!uses_serial_port(comm_mode)) {
        // A network converter that dropped the connection would leave every later record stale.
        if (!link_->is_open()) {
            line_(QStringLiteral("Connecting to %1").arg(quoted_text(port_text)));
            open(comm_mode, port_number, port_text);
        }
        return;
    }
    if (link_->is_open()) {
        // check can close a broken port, and notice_fault then reports it once.
        link_->check();
        notice_fault();
        if (link_->is_open())
            return;
    }
    // Quietly: what is wrong has been said once, and every cycle would say it again.
    link_->open();
    link_up_ = link_->is_open();
    if (link_up_) {
        if (lost_)
            line_(link_->label() + QStringLiteral(" open again"));
        lost_ = false;
        return;
    }
    // The loss is reported once; later failed opens stay quiet until it works again.
    if (!lost_)
        report_lost(link_->fault());
}

// Only a link that worked: one that did not open has been reported by its opener.
void bus_io::notice_fault() {
    // A link that never came up was reported by its opener; only a working link that closed is
    // said here.
    if (!link_ || !link_up_ || link_->is_open())
        return;
    link_up_ = false;
    if (!lost_ && !link_->fault().isEmpty())
        report_lost(link_->fault());
}

void bus_io::report_lost(const QString& reason) {
    lost_ = true;
    QString text = link_->label() + QStringLiteral(" lost: ") + reason;
    // The retry interval is named only when it is positive.
    if (retry_s_ > 0)
        text += QStringLiteral("; trying again every %1 s").arg(retry_s_);
    line_(text);
}

bool bus_io::is_open() const {
    return link_ && link_->is_open();
}

QString bus_io::open_problem() const {
    if (is_open())
        return QString();
    if (!link_)
        return QStringLiteral("%1 is not an address (host:port)").arg(link_text_);
    const QString reason = link_->open_failure();
    return QStringLiteral("%1 cannot be opened%2")
        .arg(link_->user_name(), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

void bus_io::release() {
    // Only a serial port is closed; a network connection is kept.
    if (link_ && uses_serial_port(link_mode_)) {
        link_->close();
        link_up_ = false;
    }
}

void bus_io::close() {
    link_.reset();
    link_up_ = false;
}

void bus_io::send(const QByteArray& command, int comm_mode) {
    // Kept for crediting stray lines; '\0' for an empty command.
    last_sent_addr = command.isEmpty() ? '\0' : command.at(0);
    int end = 0;
    // Only the text before the first CR or LF goes on the wire.
    while (end < command.size() && command.at(end) != '\r' && command.at(end) != '\n')
        ++end;
    const QByteArray wire = command.left(end);

    // Over TCP the marker is sent as a prefix, with no break and no wait.
    if (comm_mode == comm_tcp) {
        if (link_)
            bytes_sent += quint64(link_->write('%' + wire));
        return;
    }
    // Break, then marking, before the first character.
    if (comm_mode == comm_sdi12) {
        if (link_)
            link_->set_break(true);
        clock_.sleep_ms(sdi12_break_ms);
        if (link_)
            link_->set_break(false);
        clock_.sleep_ms(sdi12_marking_ms);
    } else {
        // A converter takes the "%" as its break.
        clock_.sleep_ms(sdi12_marking_ms);
        if (link_)
            bytes_sent += quint64(link_->write(QByteArrayLiteral("%")));
    }
    if (link_)
        bytes_sent += quint64(link_->write(wire));
    notice_fault();
}

bool bus_io::receive_step() {
    QByteArray echo;
    const auto flush_echo = [&] {
        if (echo.isEmpty())
            return;
        echo_(QString::fromLatin1(echo));
        echo_open_ = true;
        echo.clear();
    };
    bool got = false;
    for (int n = 0; n < max_read_per_step; ++n) {
        // Checked before each byte, so the buffer never grows much past 250.
        if (rx_buf.size() > overflow_length) {
            flush_echo();
            line_(QStringLiteral("Input Overflow Error"));
            rx_buf.clear();
        }
        char c = 0;
        if (!link_ || !link_->read_byte(c))
            break;
        got = true;
        ++bytes_received;
        last_byte_tick = clock_.tick_ms();
        // The LF ends the line and is not stored; a CR before it stays in last_line until
        // reply_body strips it.
        if (c == '\n') {
            flush_echo();
            echo_(QStringLiteral("\r\n"));
            echo_open_ = false;
            last_line = rx_buf;
            rx_buf.clear();
            ++line_count;
            // One line per step, so the caller sees each line before the next overwrites
            // last_line.
            break;
        }
        rx_buf.append(c);
        echo.append(c);
        ++byte_count;
    }
    flush_echo();
    // A step that read nothing may mean the link broke.
    if (!got)
        notice_fault();
    return got;
}

void bus_io::wait_for_input(int ms) {
    const quint32 start = clock_.tick_ms();
    if (link_ && link_->wait_readable(ms))
        return;
    notice_fault();
    // The rest of the time is slept, so the call takes about ms: with ms 100 and a failed wait
    // after 30 ms, it sleeps 70.
    const int left = ms - static_cast<int>(clock_.tick_ms() - start);
    if (left > 0)
        clock_.sleep_ms(left);
}
