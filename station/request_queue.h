#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Requests handed from other threads to one worker: each is a closure the worker runs between
// two of its steps, in the order the requests were made (see docs/threads.md). The worker can
// sleep until a request, or the request to stop, arrives.
class request_queue {
public:
    void post(std::function<void()> request);
    // Runs every queued request in order, on the calling thread (the worker).
    void run_all();

    // Waits until a request or the stop request is there, or the time has passed.
    void wait(std::chrono::milliseconds at_most);
    // Waits without a time limit.
    void wait();

    void request_stop();
    bool stop_requested() const { return stop_requested_.load(); }

private:
    bool ready() const { return !requests_.empty() || stop_requested_.load(); }

    std::mutex mutex_; // guards requests_
    std::condition_variable arrived_;
    std::deque<std::function<void()>> requests_;
    std::atomic<bool> stop_requested_{false};
};
