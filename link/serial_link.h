#pragma once

#include "bus_link.h"

#include <QString>
#include <memory>

class QSerialPort;

// The line settings of a serial link: the SDI-12 line and its converters at 1200 baud 7E1, a
// fast converter or a modem at 9600 baud 8N1.
enum class serial_line { sdi12_1200_7e1, fast_9600_8n1 };

// A serial port by number: <base>/dev/COMn when it exists, else the platform's name for port n.
// DTR and RTS on, no flow control.
class serial_link final : public bus_link {
public:
    serial_link(int port_number, serial_line line);
    ~serial_link() override;

    // Opens the port anew, with its line settings. errors(): "File Error n" (the system's code)
    // and, in plain words, which device could not be opened and why, or which line settings a
    // serial device did not take.
    bool open() override;
    void close() override;
    bool is_open() const override;
    QStringList errors() const override { return errors_; }
    // A read or write error closes the port; so does check() when the device is gone.
    QString fault() const override { return fault_; }
    void check() override;
    QString label() const override;
    QString user_name() const override;
    QString open_failure() const override { return failure_; }
    int write(const QByteArray& bytes) override;
    bool read_byte(char& c) override;
    bool wait_readable(int timeout_ms) override;
    bool set_break(bool on) override;

    int port_number() const { return port_number_; }
    // The system's code of the last failed open, 0 after a good one.
    int last_error() const { return last_error_; }
    QString device_name() const { return device_name_; }

private:
    bool apply_settings();
    // After a read or write: an error of the device closes the port, with its fault.
    void note_io_error(const char* what);
    void fail(const QString& fault);

    int port_number_;
    serial_line line_;
    std::unique_ptr<QSerialPort> port_;
    int last_error_ = 0;
    QString device_name_;
    QStringList errors_;
    QString fault_;
    QString opened_device_; // the device file the port name led to when it was opened
    QString shown_device_;  // the device as the console names it
    QString failure_;
};
