#pragma once

#include "bus_exchange.h"
#include "core_context.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// The device scan: the identify command to every one of the 62 addresses in bus order, each
// identification that answers stored in its device record. Bindings (description file, first
// column) stay with the devices; the end of the scan drops those of devices that now answer
// differently or not at all. The worker's own object, but for the counts the windows read.
class bus_scan {
public:
    enum scan_step : int {
        step_idle = 0,
        step_send = 1,  // the identify command to the address goes out
        step_reply = 2, // its reply is awaited
        step_next = 9,  // on to the next address
    };

    // What the scan tells the windows (the core's signals); `rebuild_program` is run when
    // bindings were dropped.
    struct events {
        std::function<void()> devices_changed;
        std::function<void(int found, int dropped)> finished;
        std::function<void()> rebuild_program;
    };

    bus_scan(core_context& context, bus_exchange& exchange, events out);

    // A scan starts (the core has put itself into the scan mode).
    void start();
    void step();
    // How long the step has nothing to do unless a byte comes (see sdi12_core::quiet_ms).
    int quiet_ms() const;

    // Scans started since construction, and the index of the address being polled (62 when the
    // scan has passed the last one). Any thread.
    int scans_started() const { return started_.load(); }
    int position() const { return index_.load(); }

    // A reply to an identify command read from a line (the address in its first character, or
    // after a converter's prefix) stored with its device.
    void parse_ident_reply(const QByteArray& line);

private:
    friend struct core_test_access;

    void store_ident(const QByteArray& line);
    void finish();

    core_context& context_;
    bus_exchange& exchange_;
    events out_;

    std::atomic<int> started_{0};
    std::atomic<int> index_{0};
    int step_ = step_idle;
    quint32 deadline_ = 0;
    int byte_mark_ = 0;
    int wait_ms_ = 200;
    // The identifications before the current scan, by slot, and whether a scan has started
    // without reaching its end (a scan restarted meanwhile keeps comparing with the older ones).
    QVector<QString> previous_idents_;
    bool open_ = false;
};
