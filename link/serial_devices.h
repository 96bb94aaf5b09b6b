#pragma once

#include <QString>
#include <QVector>

#include <functional>

// The serial devices present on this computer, for the user who has to tell the recorder which
// one is the adapter, and the <base>/dev/COMn links through which the recorder's port numbers
// reach them (see serial_device_path in folders.h).

struct serial_device {
    QString path;  // what the system calls it: /dev/ttyUSB0, COM4
    QString by_id; // its lasting name under /dev/serial/by-id (the full path), if it has one
    QString maker, product, serial_number;

    // "ttyUSB0: FTDI FT232R USB UART, serial A10K1234"
    QString label() const;
};

// Where udev names USB serial adapters by maker, product and serial number: such a name stays
// when the adapter is plugged in again and becomes ttyUSB1.
QString default_by_id_folder();

// The devices QSerialPortInfo reports and those named in `by_id_folder`, one entry per device
// node, in the order of their paths. Built-in ports nothing is known of (the dozens of ttyS
// placeholders) are left out.
QVector<serial_device> present_serial_devices(const QString& by_id_folder = default_by_id_folder());

// Whether this user may open the device for reading and writing.
bool may_open_device(const QString& path);
// What to do when may_open_device says no.
QString dialout_advice();

// The device <base>/dev/COMn leads to (the link's target as written); empty when there is none.
QString com_port_link_target(int port_number);
// Makes <base>/dev/COMn a link to `target`, replacing an earlier link. Returns an empty text,
// or why it could not (a file that is not a link is never replaced).
QString link_com_port(int port_number, const QString& target);
