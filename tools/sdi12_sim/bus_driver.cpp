/*
 * Connects a sim_bus to real time. Each command is stamped with the milliseconds since the driver
 * was built. pump then emits whatever the bus says is due, and rearms a single-shot timer for the
 * bus's next due moment.
 */
#include "bus_driver.h"

bus_driver::bus_driver(sim_bus& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus) {
    clock_.start();
    timer_.setSingleShot(true);
    // Characters at 1200 baud are 8.33 ms apart: coarse timers would bunch them up.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &bus_driver::pump);
}

void bus_driver::command(const QByteArray& command) {
    Q_EMIT command_seen(command);
    bus_.command_received(command, now_ms());
    pump();
}

void bus_driver::pump() {
    // Loops while the bus reports a drop, so everything due at this moment is emitted before the
    // timer is rearmed.
    for (;;) {
        const bus_output out = bus_.take_due(now_ms());
        if (!out.bytes.isEmpty())
            Q_EMIT output(out.bytes);
        if (!out.drop)
            break;
        Q_EMIT drop_requested();
    }
    const std::optional<qint64> next = bus_.next_due_ms();
    if (next)
        timer_.start(static_cast<int>(qBound<qint64>(0, *next - now_ms(), 24 * 3600 * 1000)));
    else
        timer_.stop();
}
