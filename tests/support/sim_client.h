#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>

// Collects everything a device (a TCP socket, a serial port) receives, through the event loop
// that the QTRY_* macros spin.
class received_bytes : public QObject {
public:
    explicit received_bytes(QIODevice* device) {
        QObject::connect(device, &QIODevice::readyRead, this,
                         [this, device] { bytes += device->readAll(); });
    }
    QByteArray bytes;
};
