#pragma once

#include "request_queue.h"

#include <QThread>
#include <atomic>

// A worker thread that takes requests through a request_queue and stops cooperatively: its
// loop ends when the stop is requested, after its current step. A subclass's destructor calls
// stop_worker() before its own fields go.
class worker_thread : public QThread {
public:
    using QThread::QThread;

    void request_stop() { requests_.request_stop(); }
    // request_stop() and wait(): afterwards everything the worker did is visible to the caller.
    void stop_worker() {
        request_stop();
        wait();
        (void)done_.load(std::memory_order_acquire);
    }

protected:
    // The loop's last act. QThread::wait() orders the join through Qt's own primitives, which a
    // ThreadSanitizer build can't see; reading this after wait() makes it visible.
    void mark_done() { done_.store(true, std::memory_order_release); }

    request_queue requests_;

private:
    std::atomic<bool> done_{false};
};
