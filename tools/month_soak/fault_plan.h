#pragma once

#include "bus_config.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// What goes wrong during a soak and when: a list of events in the order they happen, drawn from
// a seed so that a failing run can be repeated exactly. Times are on the monotonic clock, from
// the start of the run.
struct soak_event {
    enum kind_t {
        sensor_fault,   // `sensor` (0..2) gets `fault` until the matching sensor_healthy
        sensor_healthy, // ... and behaves again
        swap_sensors,   // the sensors of addresses 1 and 2 are swapped over (by mistake)
        unswap_sensors, // ... and put back
        link_down,      // the converter can't be reached; the connection drops
        link_up,        // ... reachable again
        disk_full,      // the log file's disk has `amount` bytes left
        log_read_only,  // the log folder can't be written
        disk_ok,        // ... room again, writable again
        clock_step,     // the wall clock is set by `amount` ms (NTP, a user)
        kill,           // the recorder is killed and started again `amount` ms later
    };
    qint64 at_ms = 0;
    kind_t kind = sensor_fault;
    int sensor = 0;
    fault_config fault;
    qint64 amount = 0;

    QString text() const;
};

std::vector<soak_event> plan_faults(quint32 seed, int days);
