#pragma once

#include <QString>
#include <QStringList>

// A line of an import file is a record when its first field is a record number from -1 to
// 1000000.
bool is_record_number(const QString& field);

// Why a record line's date or time can't be logged ("date 2024-13-45 is not a date"), or empty
// when both are a real date and time. Both layouts: the date and the time in field 1, apart by
// a space, or the date in field 1 and the time in field 2. A date is year-month-day (with "-"
// or "/") or day.month.year; a time is hours:minutes with seconds or without.
QString date_time_problem(const QStringList& fields);
