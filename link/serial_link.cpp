#include "serial_link.h"

#include "folders.h"
#include "text_limits.h"

#include <QFileInfo>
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

// The system's words for an error, as a console line goes on after a colon.
QString plain(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// The device a port name leads to (through the links in the dev folder); empty when there is
// none, as when an adapter was unplugged.
QString device_behind(const QString& name) {
    return QFileInfo(name).canonicalFilePath();
}

// A pseudo-terminal (a simulator, a virtual port) carries bytes without line settings: that it
// refuses 7 data bits and parity is no fault.
bool pseudo_terminal(const QString& device) {
    return device.startsWith(QLatin1String("/dev/pts/"));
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

serial_link::serial_link(int port_number, serial_line line)
    : port_number_(port_number)
    , line_(line) {}

serial_link::~serial_link() = default;

bool serial_link::open() {
    close();
    errors_.clear();
    fault_.clear();
    failure_.clear();
    if (!port_)
        port_ = std::make_unique<QSerialPort>();
    device_name_ = serial_device_path(port_number_);
    // What the user linked (/dev/ttyUSB0), also once it has gone.
    const QFileInfo link(device_name_);
    shown_device_ = link.isSymLink() ? link.symLinkTarget() : device_name_;
    port_->setPortName(device_name_);
    errno = 0;
    if (port_->open(QIODevice::ReadWrite)) {
        last_error_ = 0;
        opened_device_ = device_behind(device_name_);
    } else {
        last_error_ = system_error_code();
        if (last_error_ == 0)
            last_error_ = fallback_code(port_->error());
        fault_ = QStringLiteral("cannot be opened: ") + plain(port_->errorString());
        failure_ = failure_text(*port_);
        errors_ << QStringLiteral("File Error %1").arg(last_error_)
                << label() + QLatin1Char(' ') + fault_;
        return false;
    }
    if (!apply_settings() && !pseudo_terminal(opened_device_))
        errors_ << label() + QStringLiteral(" does not take the line settings (%1): %2")
                                 .arg(QLatin1String(line_ == serial_line::fast_9600_8n1
                                                        ? "9600 baud, 8 data bits, no parity"
                                                        : "1200 baud, 7 data bits, even parity"),
                                      plain(port_->errorString()));
    port_->clearError();
    return is_open();
}

QString serial_link::label() const {
    QString device = shown_device_;
    if (device.isEmpty()) {
        const QFileInfo link(serial_device_path(port_number_));
        device = link.isSymLink() ? link.symLinkTarget() : link.filePath();
    }
    return QStringLiteral("Serial port COM%1 (%2)").arg(port_number_).arg(quoted_text(device));
}

void serial_link::check() {
    if (!is_open())
        return;
    const QString now = device_behind(serial_device_path(port_number_));
    if (now.isEmpty())
        fail(QStringLiteral("the device is gone"));
    else if (now != opened_device_)
        fail(QStringLiteral("the device was replaced by %1").arg(now));
}

void serial_link::note_io_error(const char* what) {
    if (!port_)
        return;
    switch (port_->error()) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
        // An unplugged adapter gives an error the system may not name: its absence says more.
        check();
        if (is_open())
            fail(QLatin1String(what) + QStringLiteral(" error: ") + plain(port_->errorString()));
        break;
    default:
        // A wait that timed out, or a setting a pseudo-terminal does not have: the port works.
        port_->clearError();
        break;
    }
}

// A port left open on a device that went away holds the dead device, and it never comes back
// under that handle: it is closed, and the owner opens it again.
void serial_link::fail(const QString& fault) {
    fault_ = fault;
    close();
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
    if (!is_open())
        return false;
    const bool ok = port_->setBreakEnabled(on);
    note_io_error("write");
    return ok;
}

bool serial_link::read_byte(char& c) {
    if (!is_open())
        return false;
    if (port_->bytesAvailable() == 0 && !port_->waitForReadyRead(0)) {
        note_io_error("read");
        return false;
    }
    return port_->getChar(&c);
}

bool serial_link::wait_readable(int timeout_ms) {
    if (!is_open())
        return false;
    if (port_->bytesAvailable() > 0)
        return true;
    port_->waitForReadyRead(timeout_ms);
    if (port_->bytesAvailable() > 0)
        return true;
    note_io_error("read");
    return false;
}

int serial_link::write(const QByteArray& bytes) {
    int written = 0;
    for (const char c : bytes) {
        if (!is_open() || !port_->putChar(c))
            break;
        // Push the byte to the driver now: the bus timing depends on it leaving at once.
        if (port_->waitForBytesWritten(100))
            ++written;
        else
            note_io_error("write");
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
