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
    // `name` is what the console calls the port ("COM2:").
    serial_link(int port_number, serial_line line, QString name);
    ~serial_link() override;

    // Opens the port anew, with its line settings. errors(): "File Error n" (the system's code)
    // and which device could not be opened, "DCB error" when the settings were not taken.
    bool open() override;
    void close() override;
    bool is_open() const override;
    QStringList errors() const override { return errors_; }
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

    int port_number_;
    serial_line line_;
    QString name_;
    std::unique_ptr<QSerialPort> port_;
    int last_error_ = 0;
    QString device_name_;
    QStringList errors_;
    QString failure_;
};
