#include "serial_link.h"

#include "folders.h"

#include <QSerialPort>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

int system_error_code() {
#ifdef Q_OS_WIN
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}

// When the system code was lost on the way out of Qt, give the port error a stable number.
int fallback_code(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return 2; // "no such file" on both platforms
    case QSerialPort::PermissionError:
        return 5; // "access denied" as Windows numbers it
    default:
        return static_cast<int>(error) + 1000;
    }
}

// What the user can act on: the device is missing, not theirs, or taken.
QString failure_text(const QSerialPort& port) {
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("no such device");
    case QSerialPort::PermissionError:
        return QStringLiteral("permission denied");
    case QSerialPort::OpenError:
        return QStringLiteral("already in use");
    default:
        return port.errorString().toLower();
    }
}

} // namespace

serial_link::serial_link(int port_number, serial_line line, QString name)
    : port_number_(port_number)
    , line_(line)
    , name_(std::move(name)) {}

serial_link::~serial_link() = default;

bool serial_link::open() {
    close();
    errors_.clear();
    failure_.clear();
    if (!port_)
        port_ = std::make_unique<QSerialPort>();
    device_name_ = serial_device_path(port_number_);
    port_->setPortName(device_name_);
    errno = 0;
    if (port_->open(QIODevice::ReadWrite)) {
        last_error_ = 0;
    } else {
        last_error_ = system_error_code();
        if (last_error_ == 0)
            last_error_ = fallback_code(port_->error());
        failure_ = failure_text(*port_);
        errors_ << QStringLiteral("File Error %1").arg(last_error_)
                << QStringLiteral("  (%1 could not be opened as %2)").arg(name_, device_name_);
    }
    if (!apply_settings())
        errors_ << QStringLiteral("DCB error");
    return is_open();
}

QString serial_link::user_name() const {
    return QStringLiteral("COM%1").arg(port_number_);
}

bool serial_link::apply_settings() {
    if (!is_open())
        return false;
    const bool fast = line_ == serial_line::fast_9600_8n1;
    bool ok = port_->setBaudRate(fast ? QSerialPort::Baud9600 : QSerialPort::Baud1200);
    ok = port_->setDataBits(fast ? QSerialPort::Data8 : QSerialPort::Data7) && ok;
    ok = port_->setParity(fast ? QSerialPort::NoParity : QSerialPort::EvenParity) && ok;
    ok = port_->setStopBits(QSerialPort::OneStop) && ok;
    ok = port_->setFlowControl(QSerialPort::NoFlowControl) && ok;
    // DTR and RTS on: converters that take their supply from the handshake lines need them.
    // A pseudo-terminal has no modem lines, so failures here do not count.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    return ok;
}

bool serial_link::set_break(bool on) {
    return is_open() && port_->setBreakEnabled(on);
}

bool serial_link::read_byte(char& c) {
    if (!is_open())
        return false;
    if (port_->bytesAvailable() == 0 && !port_->waitForReadyRead(0))
        return false;
    return port_->getChar(&c);
}

bool serial_link::wait_readable(int timeout_ms) {
    if (!is_open())
        return false;
    if (port_->bytesAvailable() > 0)
        return true;
    port_->waitForReadyRead(timeout_ms);
    return port_->bytesAvailable() > 0;
}

int serial_link::write(const QByteArray& bytes) {
    int written = 0;
    for (const char c : bytes) {
        if (!is_open() || !port_->putChar(c))
            break;
        // Push the byte to the driver now: the bus timing depends on it leaving at once.
        if (port_->waitForBytesWritten(100))
            ++written;
    }
    return written;
}

void serial_link::close() {
    if (port_ && port_->isOpen())
        port_->close();
}

bool serial_link::is_open() const {
    return port_ && port_->isOpen();
}
