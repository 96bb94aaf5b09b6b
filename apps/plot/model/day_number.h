#pragma once

#include <QDateTime>
#include <QString>

// Day numbers: days since 30 Dec 1899 00:00 with the time of day as the fraction, in local wall
// clock time (no time-zone shift). The chart's time axis and the point store use them.

constexpr int seconds_per_day = 86400;

// Date and time of a log row, "12 Dec 2023 10:20:30": day, English month abbreviation (exact
// case) or "/month/", four-digit year, then optionally hh:mm or hh:mm:ss; blanks around the parts
// are skipped. 0 when the text is not such a date and time.
double str_to_time(const QString& text);

// The pieces of str_to_time on bytes, for the log reader. Each advances p past what it read and
// returns false when the text there is not a valid date (days since 30 Dec 1899) or time of day
// (seconds since midnight).
bool read_date_days(const char*& p, const char* end, int& days);
bool read_time_seconds(const char*& p, const char* end, int& seconds);

double day_number(const QDateTime& local_time);
// The date and wall-clock time of a day number, in fields marked UTC (see day_number.cpp).
QDateTime date_time_of_day_number(double day);
// The wall clock now: in UTC, or in local time.
double day_number_now(bool utc = false);
// How the axis names the clock of the log's times: "UTC", or "local time (Europe/Berlin)".
QString time_zone_text(bool utc);
