#pragma once

#include <QString>
#include <memory>

class QSerialPort;

// The serial port as the core needs it: open by port number, settings per comm mode, break on
// and off, one byte in without waiting, one byte out. Used only by the thread that opened it.
class serial_link {
public:
    serial_link();
    ~serial_link();

    // Opens <base>/dev/COMn when it exists, else the platform's name for port n.
    // On failure last_error() holds the system error code.
    bool open(int port_number);
    // 1200 baud 7E1 for comm modes 0 and 1, 9600 8N1 for 4; DTR and RTS on, no flow control.
    bool apply_settings(int comm_mode);
    bool set_break(bool on);
    bool read_byte(char& c);
    // Waits up to timeout_ms for a byte to read; true when there is one.
    bool wait_readable(int timeout_ms);
    bool write_byte(char c);
    void close();

    bool is_open() const;
    int last_error() const { return last_error_; }
    QString device_name() const { return device_name_; }

private:
    std::unique_ptr<QSerialPort> port_;
    int last_error_ = 0;
    QString device_name_;
};
