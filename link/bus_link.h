#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A link to a sensor bus: a serial port (on the SDI-12 line itself, to a converter, or to a
// modem) or a TCP connection to a network converter. Its owner does the framing a command
// needs (a break, a "%" marker); the link moves bytes. Used only by the thread that opened it:
// every byte of link I/O happens on the worker that owns the link.
class bus_link {
public:
    virtual ~bus_link() = default;

    // Opens the link; a link that is open stays as it is. False when it could not be opened:
    // errors() then says why.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // What went wrong at the last open, as console lines; empty when nothing did.
    virtual QStringList errors() const = 0;
    // Why the link does not work, in plain words ("cannot be opened: no such file or
    // directory", "read error: input/output error"): the last open failed, or the link broke
    // since and closed itself. Empty while it works.
    virtual QString fault() const { return QString(); }
    // Looks whether what was opened is still there: a link whose device went away (unplugged,
    // or replaced by another under the same name) is closed, with its fault.
    virtual void check() {}
    // How the console names the link ("Serial port COM3 (/dev/ttyUSB0)").
    virtual QString label() const { return QStringLiteral("The link"); }
    // The link's name for the user ("COM3", "host:4001") and why the last open failed, in a few
    // words ("no such device"); the reason is empty when it did not fail.
    virtual QString user_name() const { return QString(); }
    virtual QString open_failure() const { return QString(); }

    // The bytes, in order, each leaving at once (the bus timing depends on it). Returns how many
    // went out.
    virtual int write(const QByteArray& bytes) = 0;
    // A byte that has come in, without waiting; false when there is none.
    virtual bool read_byte(char& c) = 0;
    // Waits up to timeout_ms for a byte to read; true when there is one.
    virtual bool wait_readable(int timeout_ms) = 0;
    // Holds the line spacing (on) or lets it go back to marking (off): the SDI-12 break. False
    // where the link has no line of its own (a network connection).
    virtual bool set_break(bool on) = 0;
};
