#pragma once

#include "unshared.h"

#include <mutex>
#include <utility>

// A value that more than one thread touches, together with the mutex that protects it.
// Every access goes through lock() or with(), so the value can't be reached unguarded.
// The mutex is not recursive: code running under with() must not lock the same value again.
template <class T> class guarded {
public:
    template <class Value> class access {
    public:
        access(std::mutex& m, Value& v)
            : lock_(m)
            , value_(v) {}
        Value* operator->() const { return &value_; }
        Value& operator*() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        Value& value_;
    };

    guarded() = default;
    explicit guarded(T initial)
        : value_(std::move(initial)) {}
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;

    access<T> lock() { return access<T>(mutex_, value_); }
    access<const T> lock() const { return access<const T>(mutex_, value_); }

    template <class F> decltype(auto) with(F&& f) {
        std::lock_guard<std::mutex> l(mutex_);
        return f(value_);
    }
    template <class F> decltype(auto) with(F&& f) const {
        std::lock_guard<std::mutex> l(mutex_);
        return f(static_cast<const T&>(value_));
    }

    // A copy that owns all its container buffers (see unshared.h).
    T copy() const {
        std::lock_guard<std::mutex> l(mutex_);
        return unshared(value_);
    }
    void assign(T v) {
        std::lock_guard<std::mutex> l(mutex_);
        value_ = std::move(v);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};
