/*
 * Runs one request at a time on the bus. send_request drops leftover input as stray, sends the
 * command and starts the clocks. take_reply_line then matches each new line against in_flight.
 * reply_wait_over and reply_quiet_ms decide from send_tick and bus_io's last_byte_tick how long to
 * keep waiting. Per-address measurement state lives only on the worker, while health counters sit
 * behind a guard for readers on other threads.
 */
#include "bus_exchange.h"

#include "reply_match.h"
#include "sdi12_timing.h"

namespace {

// Bounds discard_input to 64 receive steps, so a line that keeps sending can't hold the worker
// there.
constexpr int max_discarded_lines = 64;
constexpr int lines_per_step = 64;

} // namespace

bus_exchange::bus_exchange(core_context& context, bus_io& bus)
    : context_(context)
    , bus_(bus) {}

void bus_exchange::send_command(const QByteArray& command) {
    bus_.send(command, context_.settings.CommMode.load());
}

bool bus_exchange::receive_step() {
    if (!context_.run_flag.load())
        return false;
    return bus_.receive_step();
}

void bus_exchange::discard_input() {
    // A step that read only part of a line leaves line_count unchanged, so only a completed line
    // is reported.
    for (int i = 0; i < max_discarded_lines; ++i) {
        const int lines = bus_.line_count;
        if (!receive_step())
            break;
        if (bus_.line_count != lines && !bus_.last_line.isEmpty())
            stray_line(bus_.last_line, QStringLiteral("before the next command"));
    }
    // Bytes with no LF yet are stray too, and are cleared so the next reply starts from an empty
    // buffer.
    if (!bus_.rx_buf.isEmpty()) {
        stray_line(bus_.rx_buf, QStringLiteral("unfinished, before the next command"));
        bus_.rx_buf.clear();
    }
}

// Counted against the sensor that sent the line when that is one of the logged sensors, else
// against the one being asked.
void bus_exchange::stray_line(const QByteArray& line, const QString& reason) {
    context_.print(QStringLiteral("Stray line ignored: %1 (%2)").arg(visible_text(line), reason));
    // With no command there is no echo to strip, so the body starts with the sender's address if
    // it has one.
    const QByteArray body = reply_body(QByteArray(), context_.settings.CommMode.load(), line);
    char sender = bus_.last_sent_addr;
    if (!body.isEmpty() && is_bus_address(body.at(0))) {
        const int index = address_to_index(QLatin1Char(body.at(0)));
        // The sender is credited only when its slot has a configuration file; otherwise the line
        // counts against the address last sent to.
        if (context_.devices.with(
                [index](const device_model& d) { return !d.list.at(index).cfg_file.isEmpty(); }))
            sender = body.at(0);
    }
    count_health(sender, &device_health::stray_lines);
}

void bus_exchange::send_request(const QByteArray& command) {
    // Leftover input is dropped first, so it can't be matched against the new command.
    discard_input();
    // An empty command sends nothing but still sets in_flight and restarts both clocks.
    if (!command.isEmpty())
        send_command(command);
    in_flight = command;
    send_tick = context_.clock.tick_ms();
    // Silence is measured from the send, not from a byte that came before it.
    bus_.last_byte_tick = send_tick;
}

bool bus_exchange::take_reply_line() {
    for (int i = 0; i < lines_per_step; ++i) {
        const int lines = bus_.line_count;
        receive_step();
        // No complete line in this step: the caller waits for more input.
        if (bus_.line_count == lines)
            return false;
        const command_shape shape = shape_of(in_flight);
        measurement_state* m = measurement_of(shape.address);
        // A CRC is demanded only of data replies, and only when the device's measurement asked for
        // one.
        const bool crc = shape.kind == command_shape::data && m && m->crc;
        const reply_check check = match_reply(
            {in_flight, context_.settings.CommMode.load(), awaited::reply, crc}, bus_.last_line);
        if (check.accepted) {
            // A measurement asked by hand: the data commands after it carry its CRC, if any.
            if (m &&
                (shape.kind == command_shape::measure || shape.kind == command_shape::concurrent))
                m->crc = shape.crc;
            return true;
        }
        // Echoes are dropped without a word; any other rejected line is shown and counted with the
        // reason.
        if (!check.echo)
            stray_line(bus_.last_line, check.reason);
    }
    return false;
}

bool bus_exchange::reply_wait_over(int wait_ms) const {
    const quint32 now = context_.clock.tick_ms();
    // The unsigned difference cast to signed stays right across tick wraparound.
    const qint32 since_send = static_cast<qint32>(now - send_tick);
    const qint32 since_byte = static_cast<qint32>(now - bus_.last_byte_tick);
    if (since_send > qMax(wait_ms, reply_limit_ms(in_flight)))
        return true;
    // After wait_ms the wait ends only after 500 ms of silence, so a reply still arriving is not
    // cut off before the hard limit.
    return since_send > wait_ms && since_byte > reply_silence_ms;
}

int bus_exchange::reply_quiet_ms(int wait_ms) const {
    const quint32 now = context_.clock.tick_ms();
    const qint32 since_send = static_cast<qint32>(now - send_tick);
    const qint32 since_byte = static_cast<qint32>(now - bus_.last_byte_tick);
    const qint32 to_silence = reply_silence_ms - since_byte;
    const qint32 to_limit = qMax(wait_ms, reply_limit_ms(in_flight)) - since_send;
    const qint32 to_wait = wait_ms - since_send;
    // Time until reply_wait_over can turn true, plus 1 ms to be strictly past. For "0D0!" with
    // wait_ms 1000, 200 ms since send and since the last byte: limit 1382, to_limit 1182, to_wait
    // 800, to_silence 300, so the result is 801.
    return qMax(0, qMin(to_limit, qMax(to_wait, to_silence)) + 1);
}

qint32 bus_exchange::reply_limit_ms(const QByteArray& command) {
    // For "0M!": 12 + 12 + qRound(24.99) = 25, + 15 + 810 + 500 gives 1374 ms.
    return sdi12_break_ms + sdi12_marking_ms + qRound(command.size() * sdi12_char_ms) +
           sdi12_reply_start_ms + sdi12_longest_reply_ms + link_latency_ms;
}

bool bus_exchange::tick_passed(quint32 deadline) const {
    // True only strictly after the deadline, and correct across wraparound.
    return static_cast<qint32>(context_.clock.tick_ms() - deadline) > 0;
}

qint32 bus_exchange::ms_until(quint32 tick) const {
    // Negative once the tick has passed.
    return static_cast<qint32>(tick - context_.clock.tick_ms());
}

bus_exchange::measurement_state* bus_exchange::measurement_of(char address) {
    // Callers must handle null for anything that is not a bus address.
    if (!is_bus_address(address))
        return nullptr;
    return &measurements_[static_cast<size_t>(address_to_index(QLatin1Char(address)))];
}

void bus_exchange::count_health(char address, int device_health::*counter, int amount) {
    // A '\0' address, as after an empty command, counts against nobody.
    if (!is_bus_address(address))
        return;
    const auto index = static_cast<size_t>(address_to_index(QLatin1Char(address)));
    health_.with(
        [&](std::array<device_health, device_count>& all) { all[index].*counter += amount; });
}

device_health bus_exchange::health(int index) const {
    // An out-of-range index gives an all-zero record.
    if (index < 0 || index >= device_count)
        return device_health{};
    return health_.with([index](const std::array<device_health, device_count>& all) {
        return all[static_cast<size_t>(index)];
    });
}
