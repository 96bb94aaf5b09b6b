// The core's use of its link (bus_io.h): opening it, putting one command on the bus, the receive
// step, and the lines that answer nothing in flight.

#include "comm_modes.h"
#include "sdi12_core.h"

namespace {

constexpr int max_discarded_lines = 64;

} // namespace

void sdi12_core::do_open_link() {
    bus_.open(CommMode.load(), PortNo.load(), port_text());
}

void sdi12_core::send_command(const QByteArray& command) {
    bus_.send(command, CommMode.load());
}

bool sdi12_core::receive_step() {
    if (!run_flag.load())
        return false;
    return bus_.receive_step();
}

// Before a command: whatever is still coming in answers nothing that will be asked; it is
// shown, counted as stray and dropped, so that it can't be taken for the coming reply.
void sdi12_core::discard_input() {
    for (int i = 0; i < max_discarded_lines; ++i) {
        const int lines = bus_.line_count;
        if (!receive_step())
            break;
        if (bus_.line_count != lines && !bus_.last_line.isEmpty())
            stray_line(bus_.last_line, QStringLiteral("before the next command"));
    }
    if (!bus_.rx_buf.isEmpty()) {
        stray_line(bus_.rx_buf, QStringLiteral("unfinished, before the next command"));
        bus_.rx_buf.clear();
    }
}

// A line that answers nothing in flight: shown with the reason, counted against the sensor
// that sent it when that is one of the logged sensors, else against the one being asked.
void sdi12_core::stray_line(const QByteArray& line, const QString& reason) {
    print(QStringLiteral("Stray line ignored: %1 (%2)").arg(visible_text(line), reason));
    const QByteArray body = reply_body(QByteArray(), CommMode.load(), line);
    char sender = bus_.last_sent_addr;
    if (!body.isEmpty() && is_bus_address(body.at(0))) {
        const int index = address_to_index(QLatin1Char(body.at(0)));
        if (devices.with(
                [index](const device_model& d) { return !d.list.at(index).cfg_file.isEmpty(); }))
            sender = body.at(0);
    }
    count_health(sender, &device_health::stray_lines);
}

void sdi12_core::count_health(char address, int device_health::*counter) {
    if (!is_bus_address(address))
        return;
    const auto index = static_cast<size_t>(address_to_index(QLatin1Char(address)));
    health_.with([&](std::array<device_health, device_count>& all) { ++(all[index].*counter); });
}

device_health sdi12_core::health(int index) const {
    if (index < 0 || index >= device_count)
        return device_health{};
    return health_.with([index](const std::array<device_health, device_count>& all) {
        return all[static_cast<size_t>(index)];
    });
}
