#pragma once

#include "command_framer.h"
#include "pty_terminal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class bus_driver;

// The bus on a pseudo-terminal: the recorder opens the terminal's slave side like a serial
// port (directly, or through a link such as <base>/dev/COM3), the simulator holds the master.
// Direct SDI-12: commands end at "!" (a pseudo-terminal carries no break). RS485: each command
// is marked with "%". Only where POSIX pseudo-terminals exist.
class pty_transport : public QObject {
    Q_OBJECT
public:
    pty_transport(bus_driver& driver, bool marker_required, QObject* parent = nullptr);

    bool open(QString* error) { return terminal_.open(error); }
    // Makes path a symbolic link to the terminal (replacing an old link, never a file) and
    // removes it again when the transport closes.
    bool link_to(const QString& path, QString* error) { return terminal_.link_to(path, error); }
    QString terminal_name() const { return terminal_.terminal_name(); }
    QString link_path() const { return terminal_.link_path(); }

private:
    void read(const QByteArray& bytes);

    bus_driver& driver_;
    command_framer framer_;
    pty_terminal terminal_;
};
