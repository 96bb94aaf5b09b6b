#pragma once

#include <QByteArray>
#include <QList>

// Cuts the byte stream from the recorder into commands. A command ends with "!". A "%" marker
// starts a command (converters and the network link put it first); with the marker required,
// bytes outside a marked command are ignored, as a converter would. Control characters and
// bytes above 0x7E are never part of a command (a break may arrive as a NUL on a real port)
// and are dropped; a command that grows beyond any SDI-12 command is discarded.
class command_framer {
public:
    explicit command_framer(bool marker_required)
        : marker_required_(marker_required) {}

    QList<QByteArray> feed(const QByteArray& bytes);

private:
    bool marker_required_;
    bool marked_ = false;
    bool discarding_ = false; // the rest of an overlong command, up to its "!"
    QByteArray partial_;
};
