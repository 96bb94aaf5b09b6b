// Tells the record listener about every record the two log writers produce.

#include "record_listener.h"
#include "column_letters.h"
#include "sdi12_core.h"
#include "variable_table.h"

// The listener is swapped under the log write lock, so a writer running announce_record never sees
// it half replaced.
void sdi12_core::set_record_listener(record_listener listener) {
    std::lock_guard<std::mutex> l(log_write_mutex_);
    record_listener_ = std::move(listener);
}

// Runs inside the writers, under the log write lock.
void sdi12_core::announce_record(const QByteArray& line, int last, qint64 utc_seconds) {
    // Without a listener nothing is built.
    if (!record_listener_)
        return;
    logged_record record;
    record.file = log_file_name();
    record.utc_seconds = utc_seconds;
    // The listener gets the line without its trailing CR LF.
    record.line = line.endsWith("\r\n") ? line.chopped(2) : line;
    // A negative utc_seconds marks a record from elsewhere: its number, date and time come from
    // the stored texts of columns 0 to 2.
    if (utc_seconds >= 0) {
        record.number = QString::number(record_counter.load());
    } else {
        record.number = column_text(0);
        record.date_text = column_text(1);
        record.time_text = column_text(2);
    }
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = 3; i <= last; ++i) {
            logged_column column;
            // Columns past the table get only their letters, with no name, units or value filled.
            column.col = i < table.size() ? table.at(i).col : column_letters(i);
            if (i < table.size()) {
                column.name = table.at(i).name;
                column.units = table.at(i).units;
                column.value = table.at(i).value;
            }
            record.columns.append(column);
        }
    });
    record_listener_(record);
}
