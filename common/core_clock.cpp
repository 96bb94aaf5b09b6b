/*
 * Implements the system clock on Qt: wall time comes from QDateTime, while tick and monotonic
 * readings share one timer started on first use, so both count from that moment.
 */
#include "core_clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

qint64 system_clock::utc_ms() const {
    return QDateTime::currentMSecsSinceEpoch();
}

namespace {

const QElapsedTimer& process_timer() {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}

} // namespace

quint32 system_clock::tick_ms() const {
    // Keeps only the low 32 bits, so the tick wraps to 0 after 2^32 ms.
    return static_cast<quint32>(process_timer().elapsed());
}

// QElapsedTimer runs on the system's monotonic clock where there is one (all our platforms).
qint64 system_clock::monotonic_ms() const {
    return process_timer().elapsed();
}

void system_clock::sleep_ms(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

core_clock& default_clock() {
    static system_clock clock;
    return clock;
}
