/*
 * Other threads post closures and wake the worker; the worker waits until a closure or the stop
 * request is there, then run_all takes them one at a time, oldest first.
 */
#include "request_queue.h"

void request_queue::post(std::function<void()> request) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        requests_.push_back(std::move(request));
    }
    arrived_.notify_one();
}

void request_queue::run_all() {
    for (;;) {
        std::function<void()> request;
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (requests_.empty())
                return;
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        // Run outside the lock, so a request may post another; the loop runs that one too before
        // returning.
        request();
    }
}

void request_queue::wait(std::chrono::milliseconds at_most) {
    std::unique_lock<std::mutex> l(mutex_);
    arrived_.wait_for(l, at_most, [this] { return ready(); });
}

void request_queue::wait() {
    std::unique_lock<std::mutex> l(mutex_);
    arrived_.wait(l, [this] { return ready(); });
}

void request_queue::request_stop() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Set under the mutex so a waiter between checking ready() and sleeping cannot miss it.
        stop_requested_ = true;
    }
    arrived_.notify_one();
}
