#pragma once

#include "command_framer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class bus_driver;
class QSocketNotifier;

// The bus on a pseudo-terminal: the recorder opens the terminal's slave side like a serial
// port (directly, or through a link such as <base>/dev/COM3), the simulator holds the master.
// Direct SDI-12: commands end at "!" (a pseudo-terminal carries no break). RS485: each command
// is marked with "%". Only where POSIX pseudo-terminals exist.
class pty_transport : public QObject {
    Q_OBJECT
public:
    pty_transport(bus_driver& driver, bool marker_required, QObject* parent = nullptr);
    ~pty_transport() override;

    bool open(QString* error);
    // Makes path a symbolic link to the terminal (replacing an old link, never a file) and
    // removes it again when the transport closes.
    bool link_to(const QString& path, QString* error);
    QString terminal_name() const { return terminal_name_; }
    QString link_path() const { return link_path_; }

private:
    void read_master();
    void send(const QByteArray& bytes);
    void write_pending();
    void close();

    bus_driver& driver_;
    command_framer framer_;
    int master_ = -1;
    // The simulator keeps the slave open too: the terminal then stays raw between the
    // recorder's opens, and the master never reads a hang-up when the recorder closes it.
    int slave_ = -1;
    QString terminal_name_;
    QString link_path_;
    QByteArray pending_; // output the terminal could not take yet
    std::unique_ptr<QSocketNotifier> read_notifier_;
    std::unique_ptr<QSocketNotifier> write_notifier_;
};
