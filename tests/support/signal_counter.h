#pragma once

#include <QObject>
#include <atomic>

// Counts a signal emitted on another thread. Unlike QSignalSpy (which records on the emitting
// thread), it receives through the test thread's event loop, so reading the count is race-free;
// QTRY_* macros spin that loop.
class signal_counter : public QObject {
public:
    template <class Sender, class Signal> signal_counter(const Sender* sender, Signal signal) {
        QObject::connect(
            sender, signal, this, [this] { ++count_; }, Qt::QueuedConnection);
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};
