// Opening the link of the comm mode, putting one command on the bus, and the receive step
// that reads at most one character per worker step and assembles reply lines.

#include "sdi12_core.h"
#include "serial_link.h"
#include "tcp_link.h"

namespace {

// SDI-12: a break of at least 12 ms, then at least 8.33 ms of marking before the first
// character. Both are kept at 12 ms; converters need the same pause before their "%" marker.
constexpr int break_ms = 12;
constexpr int marking_ms = 12;
constexpr int tcp_connect_timeout_ms = 5000;
constexpr int overflow_length = 250;
// Bounds on the input taken in one step, so that a device that floods the line can't hold the
// worker: the step's deadlines are checked in between.
constexpr int max_read_per_step = 512;
constexpr int max_discarded_lines = 64;

} // namespace

void sdi12_core::do_open_link() {
    switch (CommMode.load()) {
    case 0:
    case 1:
    case 4:
        open_serial_port();
        break;
    case 5:
        connect_tcp();
        break;
    default: // modem and file import: the link belongs to someone else
        break;
    }
}

void sdi12_core::open_serial_port() {
    if (!serial_)
        serial_ = std::make_unique<serial_link>();
    const int number = PortNo.load();
    port_name_ = number <= 9 ? QStringLiteral("COM%1:").arg(number)
                             : QStringLiteral("\\\\.\\COM%1").arg(number);
    if (!serial_->open(number)) {
        print(QStringLiteral("File Error %1").arg(serial_->last_error()));
        print(QStringLiteral("  (%1 could not be opened as %2)")
                  .arg(port_name_, serial_->device_name()));
    }
    if (!serial_->apply_settings(CommMode.load()))
        print(QStringLiteral("DCB error"));
}

void sdi12_core::connect_tcp() {
    const QStringList parts = port_text().split(QLatin1Char(':'));
    if (parts.size() < 2)
        return;
    const auto port = static_cast<quint16>(parts.at(1).trimmed().toInt());
    if (!tcp_)
        tcp_ = std::make_unique<tcp_link>();
    tcp_->connect_to(parts.at(0), port, tcp_connect_timeout_ms);
}

void sdi12_core::do_release_port() {
    if (serial_)
        serial_->close();
}

void sdi12_core::close_links() {
    serial_.reset();
    tcp_.reset();
}

void sdi12_core::send_command(const QByteArray& command) {
    last_sent_addr_ = command.isEmpty() ? '\0' : command.at(0);
    int end = 0;
    while (end < command.size() && command.at(end) != '\r' && command.at(end) != '\n')
        ++end;
    const QByteArray wire = command.left(end);

    const int comm = CommMode.load();
    if (comm == 5) {
        if (tcp_ && tcp_->write_all('%' + wire))
            bytes_sent_ += quint64(wire.size()) + 1;
        return;
    }
    if (comm == 0) {
        if (serial_)
            serial_->set_break(true);
        clock_.sleep_ms(break_ms);
        if (serial_)
            serial_->set_break(false);
        clock_.sleep_ms(marking_ms);
    } else {
        clock_.sleep_ms(marking_ms);
        if (serial_ && serial_->write_byte('%'))
            ++bytes_sent_;
    }
    if (!serial_)
        return;
    for (char c : wire)
        bytes_sent_ += serial_->write_byte(c) ? 1 : 0;
}

// Reads what has arrived, up to the end of one line: a wait then sees every line in turn.
bool sdi12_core::receive_step() {
    if (!run_flag.load())
        return false;
    QByteArray echo;
    const auto flush_echo = [&] {
        if (echo.isEmpty())
            return;
        Q_EMIT printline(QString::fromLatin1(echo));
        echo_open_ = true;
        echo.clear();
    };
    bool got = false;
    const bool tcp = CommMode.load() == 5;
    for (int n = 0; n < max_read_per_step; ++n) {
        if (rx_buf_.size() > overflow_length) {
            flush_echo();
            print(QStringLiteral("Input Overflow Error"));
            rx_buf_.clear();
        }
        char c = 0;
        if (!(tcp ? (tcp_ && tcp_->read_byte(c)) : (serial_ && serial_->read_byte(c))))
            break;
        got = true;
        ++bytes_received_;
        last_byte_tick_ = clock_.tick_ms();
        if (c == '\n') {
            flush_echo();
            Q_EMIT printline(QStringLiteral("\r\n"));
            echo_open_ = false;
            last_line_ = rx_buf_;
            rx_buf_.clear();
            ++line_count_;
            break;
        }
        rx_buf_.append(c);
        echo.append(c);
        ++byte_count_;
    }
    flush_echo();
    return got;
}

// Before a command: whatever is still coming in answers nothing that will be asked; it is
// shown, counted as stray and dropped, so that it can't be taken for the coming reply.
void sdi12_core::discard_input() {
    for (int i = 0; i < max_discarded_lines; ++i) {
        const int lines = line_count_;
        if (!receive_step())
            break;
        if (line_count_ != lines && !last_line_.isEmpty())
            stray_line(last_line_, QStringLiteral("before the next command"));
    }
    if (!rx_buf_.isEmpty()) {
        stray_line(rx_buf_, QStringLiteral("unfinished, before the next command"));
        rx_buf_.clear();
    }
}

// A line that answers nothing in flight: shown with the reason, counted against the sensor
// that sent it when that is one of the logged sensors, else against the one being asked.
void sdi12_core::stray_line(const QByteArray& line, const QString& reason) {
    print(QStringLiteral("Stray line ignored: %1 (%2)").arg(visible_text(line), reason));
    const QByteArray body = reply_body(QByteArray(), CommMode.load(), line);
    char sender = last_sent_addr_;
    if (!body.isEmpty() && is_bus_address(body.at(0))) {
        const int index = address_to_index(QLatin1Char(body.at(0)));
        if (devices.with(
                [index](const device_model& d) { return !d.list.at(index).cfg_file.isEmpty(); }))
            sender = body.at(0);
    }
    count_health(sender, &device_health::stray_lines);
}

void sdi12_core::count_health(char address, int device_health::*counter) {
    if (!is_bus_address(address))
        return;
    const auto index = static_cast<size_t>(address_to_index(QLatin1Char(address)));
    health_.with([&](std::array<device_health, device_count>& all) { ++(all[index].*counter); });
}

device_health sdi12_core::health(int index) const {
    if (index < 0 || index >= device_count)
        return device_health{};
    return health_.with([index](const std::array<device_health, device_count>& all) {
        return all[static_cast<size_t>(index)];
    });
}

// Waits until a byte can be read or ms have passed. A link that can't be waited on (none open,
// a connection gone) leaves the time to be slept.
void sdi12_core::wait_for_input(int ms) {
    const quint32 start = clock_.tick_ms();
    const bool readable = CommMode.load() == 5 ? (tcp_ && tcp_->wait_readable(ms))
                                               : (serial_ && serial_->wait_readable(ms));
    if (readable)
        return;
    const int left = ms - static_cast<int>(clock_.tick_ms() - start);
    if (left > 0)
        clock_.sleep_ms(left);
}
