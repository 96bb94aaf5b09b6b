#pragma once

#include "bus_config.h"
#include "output_queue.h"
#include "sim_sensor.h"

#include <functional>
#include <optional>
#include <vector>

// How the bus reaches the recorder, as far as the bytes are concerned.
struct bus_framing {
    bool echo = false;        // the command comes back before the reply, as on a half-duplex bus
    char reply_prefix = '\0'; // an RS485 converter puts this before every line it forwards
    double char_delay_ms = 0; // time per character on the wire (8.33 ms at 1200 baud)
};

// What is due on the wire by a given time.
struct bus_output {
    QByteArray bytes;
    bool drop = false; // a drop fault was reached after bytes: close the connection now
};

// A bus of simulated sensors, independent of any transport: a transport hands it each complete
// command with the time it arrived and asks for the bytes due by a time. Faults, echo, the
// converter prefix, character timing and service requests are applied here.
class sim_bus {
public:
    explicit sim_bus(const bus_config& config, bus_framing framing = {});

    // A whole command from "a" to "!" (without any "%" marker) arrived at now_ms.
    void command_received(const QByteArray& command, qint64 now_ms);
    // Everything due by now_ms: replies, echoes, service requests.
    bus_output take_due(qint64 now_ms);
    // When something is next due; nothing when the bus is idle.
    std::optional<qint64> next_due_ms() const;

    sim_sensor* sensor_at(char address);

    // Called with each command a sensor carries out and the reply it gives (before faults
    // that garble or repeat it on the way): what the sensor said, for a trace.
    std::function<void(const QByteArray& command, const QByteArray& reply)> on_reply;
    int sensor_count() const { return static_cast<int>(sensors_.size()); }

private:
    using action = std::function<std::optional<QByteArray>()>;
    void answer(sim_sensor& sensor, const QByteArray& command, command_kind kind, qint64 now_ms,
                const action& carry_out);
    void queue_service_requests(qint64 up_to_ms);
    QByteArray framed_line(const QByteArray& text) const;

    void queue_scheduled(qint64 up_to_ms);

    bus_framing framing_;
    std::vector<sim_sensor> sensors_;
    output_queue queue_;
    // Lines due later than the queue would send them (a reply sent again): time, bytes.
    std::vector<std::pair<qint64, QByteArray>> scheduled_;
};
