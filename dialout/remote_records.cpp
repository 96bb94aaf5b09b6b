// Records that come from elsewhere - downloaded from a remote logger or read from an import
// file - go into the variable table field by field and are logged like the core's own.

#include "remotelogger_core.h"

#include "sdi12_core.h"

#include <limits>

namespace {

enum fixed_columns { record_column = 0, date_column = 1, time_column = 2, first_value = 3 };

// "2024-01-05 10:00:00": a date and a time in one field.
bool is_date_and_time(const QString& text) {
    return text.contains(QLatin1Char('-')) && text.contains(QLatin1Char(':')) &&
           text.contains(QLatin1Char(' '));
}

} // namespace

void remotelogger_core::store_record_field(int index, const QString& text) {
    if (index == record_column)
        time_taken_ = false;
    // A field 2 after a date-and-time field 1 is not the time: the time is in already.
    if (index == time_column && time_taken_.load())
        return;
    if (index == date_column && !is_date_and_time(text))
        return;
    // Two spaces between date and time still give the time.
    const QStringList parts =
        index == date_column ? text.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    // A field that is no number (empty, "ERR") is a value the logger did not have: it is logged
    // as nan, never as a measured 0.
    bool ok = false;
    const double value = index >= first_value ? text.trimmed().toDouble(&ok) : 0.0;
    core_.variables().with([&](QVector<var_itm>& table) {
        if (index < 0 || index >= table.size())
            return;
        if (index == date_column) {
            table[date_column].value_text = parts.value(0);
            if (parts.size() > 1 && time_column < table.size()) {
                table[time_column].value_text = parts.at(1);
                time_taken_ = true;
            }
            return;
        }
        table[index].value_text = text;
        if (index >= first_value)
            table[index].value = ok ? value : std::numeric_limits<double>::quiet_NaN();
    });
}

int remotelogger_core::store_record(const QStringList& fields, int last) {
    std::lock_guard<std::mutex> one_record(record_mutex_);
    // A record shorter than the log's columns leaves the rest without a value: nan, not the
    // previous record's values. Formula columns are computed after storing.
    core_.variables().with([&](QVector<var_itm>& table) {
        mark_values_missing(table, qMax(int(fields.size()), int(first_value)), last);
    });
    for (int j = 0; j < fields.size(); ++j)
        store_record_field(j, fields.at(j));
    // Formula columns belong to this record's row, so they are computed before it is written.
    core_.run_formula_pass();
    return core_.write_external_record(last);
}
