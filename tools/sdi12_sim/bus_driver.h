#pragma once

#include "sim_bus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Runs a sim_bus in real time for a transport: hands it each command with the time it arrived,
// and sends what falls due (replies, characters of slow replies, service requests) when it
// falls due, on a timer.
class bus_driver : public QObject {
    Q_OBJECT
public:
    explicit bus_driver(sim_bus& bus, QObject* parent = nullptr);

    void command(const QByteArray& command);

Q_SIGNALS:
    void command_seen(const QByteArray& command);
    void output(const QByteArray& bytes);
    // A drop fault: the transport closes the connection (after output already sent).
    void drop_requested();

private:
    void pump();
    qint64 now_ms() const { return clock_.elapsed(); }

    sim_bus& bus_;
    QElapsedTimer clock_;
    QTimer timer_;
};
