#pragma once

#include <QtGlobal>
#include <atomic>

// Where the step machines take "now" from. The recorder runs on the system clock; tests
// drive a manual clock so protocol timing is checked without waiting in real time.
class core_clock {
public:
    virtual ~core_clock() = default;
    // Wall-clock time, milliseconds since 1970 (UTC).
    virtual qint64 utc_ms() const = 0;
    // A monotonic millisecond tick count, wrapping at 2^32 like the system tick.
    virtual quint32 tick_ms() const = 0;
    // Milliseconds on a clock that never jumps and never wraps: setting the wall clock (by hand
    // or by NTP) does not move it. Only differences between two readings mean anything.
    virtual qint64 monotonic_ms() const = 0;
    virtual void sleep_ms(int ms) = 0;

    qint64 utc_seconds() const { return utc_ms() / 1000; }
};

class system_clock final : public core_clock {
public:
    qint64 utc_ms() const override;
    quint32 tick_ms() const override;
    qint64 monotonic_ms() const override;
    void sleep_ms(int ms) override;
};

// Time stands still until advanced; sleeping advances it. advance() moves the wall clock and
// the monotonic clocks together; set_utc_ms() steps the wall clock alone, as a user or NTP
// setting the system clock would.
class manual_clock final : public core_clock {
public:
    explicit manual_clock(qint64 utc_start_ms = 1702376430000LL, quint32 tick_start = 1000)
        : utc_(utc_start_ms)
        , tick_(tick_start) {}

    qint64 utc_ms() const override { return utc_.load(); }
    quint32 tick_ms() const override { return tick_.load(); }
    qint64 monotonic_ms() const override { return monotonic_.load(); }
    void sleep_ms(int ms) override { advance(ms); }

    void advance(qint64 ms) {
        utc_ += ms;
        tick_ += static_cast<quint32>(ms);
        monotonic_ += ms;
    }
    void set_utc_ms(qint64 ms) { utc_ = ms; }

private:
    std::atomic<qint64> utc_;
    std::atomic<quint32> tick_;
    std::atomic<qint64> monotonic_{0};
};

// The process-wide system clock.
core_clock& default_clock();
