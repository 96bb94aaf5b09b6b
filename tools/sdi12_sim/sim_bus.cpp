/*
 * Simulates a bus of sensors: each incoming command first flushes service requests and scheduled
 * repeats that fell due, then is echoed if asked and routed by its first character to a sensor.
 * answer() applies that sensor's faults and queues the reply text in the output queue. take_due()
 * and next_due_ms() read the same three sources of output: the output queue, the scheduled_ repeat
 * lines and each sensor's pending service request.
 */
#include "sim_bus.h"

#include <algorithm>

sim_bus::sim_bus(const bus_config& config, bus_framing framing)
    : framing_(framing) {
    // sensors_ only changes size here, so the pointers handed out by sensor_at() and held during a
    // command stay valid.
    sensors_.reserve(config.sensors.size());
    for (const sensor_config& sensor : config.sensors)
        sensors_.emplace_back(sensor, config.seed, config.time_scale);
}

// Matches the sensor's current address, which aAb! can change, and returns the first match or
// nullptr.
sim_sensor* sim_bus::sensor_at(char address) {
    for (sim_sensor& sensor : sensors_) {
        if (sensor.address() == address)
            return &sensor;
    }
    return nullptr;
}

QByteArray sim_bus::framed_line(const QByteArray& text) const {
    // A prefix of '\0' means no converter; with '>' the text "1+12.5\r\n" goes out as
    // ">1+12.5\r\n".
    return framing_.reply_prefix ? framing_.reply_prefix + text : text;
}

void sim_bus::command_received(const QByteArray& command, qint64 now_ms) {
    // A service request that fell due before this command is already on the wire; a babbling
    // sensor falls silent.
    queue_service_requests(now_ms);
    // Scheduled repeats due by now_ms join the queue before the interrupt and the echo, so they
    // stay ahead of this command's output.
    queue_scheduled(now_ms);
    queue_.interrupt(now_ms);
    if (framing_.echo)
        queue_.append(command, now_ms, 0); // the adapter hears the command as it goes out

    // The address query carries no address character, so it is handled before routing by the first
    // character.
    if (command == "?!") {
        // Only a lone sensor can answer the address query; more would talk over each other.
        if (sensors_.size() == 1) {
            sim_sensor& sensor = sensors_.front();
            answer(sensor, command, kind_address, now_ms,
                   [&sensor] { return QByteArray(1, sensor.address()); });
        }
        return;
    }
    // Anything else that is not at least an address and "!" gets no reply.
    if (command.size() < 2 || !command.endsWith('!'))
        return;
    sim_sensor* sensor = sensor_at(command.at(0));
    if (!sensor)
        return;
    // The body is the command without its address, e.g. "1M!" gives "M!".
    const QByteArray body = command.mid(1);
    const command_kind kind = kind_of_command(body);
    // The work is passed as a callable so that answer() can skip it when a fault replaces the
    // command.
    answer(*sensor, command, kind, now_ms, [&]() -> std::optional<QByteArray> {
        // Two sensors on one address would garble every reply: a taken address is refused.
        if (kind == kind_address && body.size() == 3 && body.at(1) != sensor->address() &&
            sensor_at(body.at(1)))
            return std::nullopt;
        return sensor->handle(body, now_ms);
    });
}

void sim_bus::answer(sim_sensor& sensor, const QByteArray& command, command_kind kind,
                     qint64 now_ms, const action& carry_out) {
    const fault_effect effect = sensor.faults().apply(kind);
    // The fault's per-character delay adds to the line's own.
    const double delay = framing_.char_delay_ms + effect.char_delay_ms;
    const qint64 start = now_ms + effect.reply_delay_ms;
    if (effect.replacing) {
        // The command is lost to the fault: the sensor does not carry it out.
        const fault_config& fault = *effect.replacing;
        if (fault.kind == fault_kind::drop) {
            // An empty entry with the drop flag set; take_due() reports it through
            // bus_output::drop.
            queue_.append(QByteArray(), start, 0, true);
        } else if (fault.kind == fault_kind::babble) {
            // At the pace of the line, or one character a millisecond without one.
            const double pace = delay > 0 ? delay : 1.0;
            queue_.append(
                framed_line(fault_bytes(fault, sensor.address(), sensor.fault_random(), pace)),
                start, pace, false, true);
        } else if (fault.kind != fault_kind::silent) {
            queue_.append(framed_line(fault_bytes(fault, sensor.address(), sensor.fault_random())),
                          start, delay);
        }
        return;
    }
    // Reached only when no fault replaced the command; a sensor that refuses gives no output at
    // all.
    const std::optional<QByteArray> reply = carry_out();
    if (!reply)
        return;
    QByteArray text = *reply;
    if (effect.empty_data && kind == kind_data)
        text = sensor.empty_data_reply();
    // The trace sees an empty-data substitution but not the CRC damage below.
    if (on_reply)
        on_reply(command, text);
    // Needs the address and three CRC characters; flipping bit 0 of the last one keeps it in
    // 0x40..0x7F, e.g. 'A' (0x41) becomes '@' (0x40), so only the CRC check catches it.
    if (effect.bad_crc && sensor.last_reply_had_crc() && text.size() >= 4)
        text[text.size() - 1] = static_cast<char>(text.at(text.size() - 1) ^ 0x01);
    if (effect.late_request_ms > 0)
        sensor.delay_service_request(effect.late_request_ms);
    const QByteArray line = framed_line(text + "\r\n");
    queue_.append(line, start, delay);
    // An offset of 0 counts: the same line is sent again from start.
    if (effect.extra_after_ms >= 0)
        scheduled_.emplace_back(start + effect.extra_after_ms, line);
}

void sim_bus::queue_service_requests(qint64 up_to_ms) {
    std::vector<std::pair<qint64, sim_sensor*>> due;
    for (sim_sensor& sensor : sensors_) {
        const std::optional<qint64> at = sensor.service_request_due();
        if (at && *at <= up_to_ms)
            due.emplace_back(*at, &sensor);
    }
    // Sorted by due time so the queue receives them in order; ties keep the sensors' order.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, sensor] : due) {
        queue_.append(framed_line(QByteArray(1, sensor->address()) + "\r\n"), at,
                      framing_.char_delay_ms + sensor->faults().service_request_delay_ms());
        // Clears the pending flag so the same request is not queued again on the next call.
        sensor->service_request_sent();
    }
}

void sim_bus::queue_scheduled(qint64 up_to_ms) {
    // Entries are appended in any order, so they are sorted before the due ones are taken from the
    // front.
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    while (!scheduled_.empty() && scheduled_.front().first <= up_to_ms) {
        queue_.append(scheduled_.front().second, scheduled_.front().first, framing_.char_delay_ms);
        scheduled_.erase(scheduled_.begin());
    }
}

bus_output sim_bus::take_due(qint64 now_ms) {
    // The same flush as in command_received(), so service requests and repeats also go out between
    // commands.
    queue_service_requests(now_ms);
    queue_scheduled(now_ms);
    bus_output out;
    out.bytes = queue_.take_due(now_ms, out.drop);
    return out;
}

// The earliest of the three sources; nothing when all three are empty.
std::optional<qint64> sim_bus::next_due_ms() const {
    std::optional<qint64> next = queue_.next_due_ms();
    for (const auto& [at, line] : scheduled_) {
        if (!next || at < *next)
            next = at;
    }
    for (const sim_sensor& sensor : sensors_) {
        const std::optional<qint64> at = sensor.service_request_due();
        if (at && (!next || *at < *next))
            next = at;
    }
    return next;
}
