/*
 * Ties a forwarder to the core: start_forwarding gives it a health source, its settings and a
 * session, then routes every record the core writes to add_record; stopping removes that listener
 * first, so no record reaches a stopped forwarder.
 */
#include "core_forwarding.h"

#include "mqtt_forwarder.h"
#include "sdi12_core.h"

QVector<sensor_health> sensor_health_counts(const sdi12_core& core) {
    const QVector<idev> list = core.devices.copy().list;
    QVector<sensor_health> counts;
    for (int i = 0; i < list.size(); ++i) {
        const device_health h = core.health(i);
        // A device without a description file is listed only when one of its counters is not
        // clean.
        if (list.at(i).cfg_file.isEmpty() && h.clean())
            continue;
        counts.append({list.at(i).addr, h.retries, h.timeouts, h.stray_lines, h.crc_failures});
    }
    return counts;
}

void start_forwarding(sdi12_core& core, mqtt_forwarder& forwarder) {
    forwarder.set_health_source([&core] { return sensor_health_counts(core); });
    forwarder.reload_settings();
    forwarder.start();
    core.set_record_listener([f = &forwarder](const logged_record& r) { f->add_record(r); });
}

void stop_forwarding(sdi12_core& core, mqtt_forwarder& forwarder) {
    core.set_record_listener(nullptr);
    forwarder.stop();
}
