#pragma once

#include <QString>

class sdi12_core;

// The texts the recorders show of the station: the status line and its parts, made from the
// state the core exposes (its mode, the log time, the interval, the record count, the stop
// time), and the recorder's time texts.

enum class status_kind {
    log_time = 0,      // the time of the last record written: "10:20:30"
    next_log = 1,      // when the next record is taken
    record_count = 10, // the number of the last record written
    // The whole line: "Logging Y      Current record:2 at: ...", "Logging paused: scan" while
    // a request of the user has the bus, or "Logging N".
    status_line = 20,
};
QString status_text(const sdi12_core& core, status_kind kind);

enum class time_kind {
    record = 1,        // "12 Dec 2023, 10:20:30", as a record line has it
    txt_file_name = 2, // "20231212_1020.txt"
    csv_file_name = 3, // "20231212_1020.csv"
    clock = 4,         // "10:20:30"
    date = 10,         // "Tue, 12 Dec 2023", as the date column has it
};
// In UTC, or in local time (`utc` false); any other kind gives an empty text.
QString time_text(qint64 seconds, time_kind kind, bool utc);

// The time logging was last stopped at ("10:30:00"), empty before the first stop.
QString stop_text(const sdi12_core& core);
