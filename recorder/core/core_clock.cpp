/*
 * Serves the recorder's clock from the system: wall time in epoch milliseconds, a monotonic
 * millisecond tick and a blocking sleep.
 */
#include "core_clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

qint64 system_clock::utc_ms() const {
    return QDateTime::currentMSecsSinceEpoch();
}

quint32 system_clock::tick_ms() const {
    // The timer starts on the first call, so ticks count from then; the 32-bit cast wraps after
    // about 49.7 days.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(started.elapsed());
}

void system_clock::sleep_ms(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

core_clock& default_clock() {
    static system_clock clock;
    return clock;
}
