#pragma once

#include <QString>

// How one sensor has behaved since logging started: commands sent again, commands and service
// requests given up, lines that answered nothing in flight, replies whose CRC did not match,
// values beyond the cells its description gives it (not logged).
struct device_health {
    int retries = 0;
    int timeouts = 0;
    int stray_lines = 0;
    int crc_failures = 0;
    int extra_values = 0;

    bool clean() const {
        return retries == 0 && timeouts == 0 && stray_lines == 0 && crc_failures == 0 &&
               extra_values == 0;
    }
};

// "2 retries, 1 time-out, 0 stray lines, 0 CRC failures", and ", 4 values not logged" when a
// sensor sent more values than its description has cells.
QString health_text(const device_health& health);
