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
    int end = 0;
    while (end < command.size() && command.at(end) != '\r' && command.at(end) != '\n')
        ++end;
    const QByteArray wire = command.left(end);

    const int comm = CommMode.load();
    if (comm == 5) {
        if (tcp_)
            tcp_->write_all('%' + wire);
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
        if (serial_)
            serial_->write_byte('%');
    }
    if (!serial_)
        return;
    for (char c : wire)
        serial_->write_byte(c);
}

bool sdi12_core::receive_step() {
    if (!run_flag.load())
        return false;
    if (rx_buf_.size() > overflow_length) {
        print(QStringLiteral("Input Overflow Error"));
        rx_buf_.clear();
    }
    char c = 0;
    const bool got =
        CommMode.load() == 5 ? (tcp_ && tcp_->read_byte(c)) : (serial_ && serial_->read_byte(c));
    if (!got)
        return false;
    last_byte_time_ = clock_.utc_ms();
    if (c == '\n') {
        print(QString());
        last_line_ = rx_buf_;
        rx_buf_.clear();
        ++line_count_;
    } else {
        rx_buf_.append(c);
        Q_EMIT printline(QString::fromLatin1(&c, 1));
        ++byte_count_;
    }
    return true;
}
