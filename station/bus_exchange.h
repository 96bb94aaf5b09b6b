#pragma once

#include "bus_io.h"
#include "column_letters.h"
#include "core_context.h"
#include "device_health.h"
#include "guarded.h"

#include <QByteArray>
#include <QString>

#include <array>

// One command and the lines that answer it, for every part of the core that talks to the bus
// (the logging program, the scan, the requests). Whatever is still coming in is dropped before
// a command goes out; every line is matched to the command in flight (reply_match.h); a line
// that answers nothing is shown and counted against the sensor that sent it. Also what is known
// of each device's last measurement, and how each device has behaved since logging started.
// The worker's own object, but for the health counts, which the windows read.
class bus_exchange {
public:
    // What is known of the measurement a device was last asked for in this cycle.
    struct measurement_state {
        bool asked = false;           // a measurement command went to the device in this cycle
        bool valid = false;           // ... and it was acknowledged
        bool crc = false;             // its data replies carry a CRC
        bool request_pending = false; // its service request is awaited
        bool request_overdue = false; // ... and was given up: a bare address may still come
        int announced = 0;            // n of its reply
        int received = 0;             // values stored, or passed over, so far
        quint32 ready_tick = 0;       // when its data are due (reply + ttt)
        int section = -1;             // concurrent: where its suspended section resumes
    };

    // Silence after which a command is given up on (or sent again).
    static constexpr int reply_silence_ms = 500;
    // What the link adds to the bus timing: a USB adapter buffers 1-16 ms, a TCP converter tens
    // of ms, a cellular link a few hundred.
    static constexpr int link_latency_ms = 500;

    bus_exchange(core_context& context, bus_io& bus);

    // ---- the line ----
    void send_command(const QByteArray& command);
    // Reads up to the end of one line; nothing while the run flag is clear.
    bool receive_step();
    // What is still coming in before a command: shown, counted as stray and dropped.
    void discard_input();
    // A line that answers nothing in flight, shown with the reason.
    void stray_line(const QByteArray& line, const QString& reason);

    // ---- a request and its reply ----
    // Sends the command and notes what its reply will be matched against.
    void send_request(const QByteArray& command);
    // Takes the lines that have come in until one is the reply to the command in flight (true,
    // the reply in bus().last_line); the others are stray.
    bool take_reply_line();
    // A request answered within wait_ms, but a reply still coming in is not cut off, up to the
    // longest reply the standard allows.
    bool reply_wait_over(int wait_ms) const;
    // How long the worker may wait for input while a reply to wait_ms is awaited.
    int reply_quiet_ms(int wait_ms) const;
    // The longest a command's reply may take: the command on the wire, the reply's start, the
    // longest reply, and the link's latency.
    static qint32 reply_limit_ms(const QByteArray& command);

    QByteArray in_flight;  // the command whose reply is awaited
    quint32 send_tick = 0; // when it was sent

    // ---- time on the worker's tick ----
    bool tick_passed(quint32 deadline) const;
    qint32 ms_until(quint32 tick) const;

    // ---- the devices' measurements and health ----
    measurement_state* measurement_of(char address);
    void forget_measurements() { measurements_ = {}; }
    void count_health(char address, int device_health::*counter, int amount = 1);
    // Any thread.
    device_health health(int index) const;
    std::array<device_health, device_count> all_health() const { return health_.copy(); }
    void reset_health() { health_.assign({}); }

    bus_io& bus() { return bus_; }

private:
    core_context& context_;
    bus_io& bus_;
    std::array<measurement_state, device_count> measurements_{};
    guarded<std::array<device_health, device_count>> health_;
};
