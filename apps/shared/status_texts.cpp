/*
 * Builds the recorders' time and status texts from the core's state, in UTC or local time as
 * RecordUTC says. status_line assembles the whole line by calling status_text again for its parts.
 * It then appends the log file trouble and the changed-sensor note whenever they are not empty,
 * whether logging or not.
 */
#include "status_texts.h"

#include "record_text.h"
#include "sdi12_core.h"

namespace {

bool utc_times(const sdi12_core& core) {
    return core.RecordUTC.load() != 0;
}

} // namespace

QString time_text(qint64 seconds, time_kind kind, bool utc) {
    switch (kind) {
    case time_kind::record:
        return record_time_text(seconds, utc);
    case time_kind::txt_file_name:
    case time_kind::csv_file_name:
        // Both file-name kinds share one formatter and differ only in the flag passed, which is
        // true for csv.
        return log_file_name_at(seconds, utc, kind == time_kind::csv_file_name);
    case time_kind::clock:
        return clock_time_text(seconds, utc);
    case time_kind::date:
        return record_date_text(seconds, utc);
    }
    return QString();
}

QString stop_text(const sdi12_core& core) {
    const qint64 stopped = core.stop_time();
    // A negative stop time means logging was never stopped, which gives an empty text.
    return stopped < 0 ? QString() : clock_time_text(stopped, utc_times(core));
}

QString status_text(const sdi12_core& core, status_kind kind) {
    switch (kind) {
    case status_kind::log_time:
        return clock_time_text(core.last_record_time(), utc_times(core));
    case status_kind::next_log:
        return clock_time_text(core.next_record_time(), utc_times(core));
    case status_kind::record_count:
        // The counter is one past the last record written, so a counter of 3 shows 2.
        return QString::number(core.record_counter() - 1);
    case status_kind::status_line: {
        QString text = QStringLiteral("Logging ");
        const QString paused_for = core.logging_paused_for();
        // A pause takes precedence over the logging mode: the line says why and shows no record
        // times.
        if (!paused_for.isEmpty()) {
            text += QStringLiteral("paused: ") + paused_for;
        } else if (core.mode.load() == sdi12_core::mode_logging) {
            text += QStringLiteral("Y");
            // A negative last-record time means no record has been written yet.
            if (core.last_record_time() >= 0)
                text += QStringLiteral("      Current record:") +
                        status_text(core, status_kind::record_count) + QStringLiteral(" at: ") +
                        status_text(core, status_kind::log_time);
            else
                text += QStringLiteral("      No record yet");
            text += QStringLiteral("      Next Log ") + status_text(core, status_kind::next_log);
        } else {
            text += QStringLiteral("N");
            const QString stopped = stop_text(core);
            if (stopped.size() > 1)
                text += QStringLiteral("     Stopped at ") + stopped;
        }
        // While records wait for the log file, the status line says so, logging or not.
        const QString log_trouble = core.log_status();
        if (!log_trouble.isEmpty())
            text += QStringLiteral("      ") + log_trouble;
        const QString changed = core.changed_sensors();
        if (!changed.isEmpty())
            text += QStringLiteral("      ") + changed;
        return text;
    }
    }
    return QString();
}
