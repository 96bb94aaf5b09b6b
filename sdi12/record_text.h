#pragma once

#include <QByteArray>
#include <QString>

// The value as the log gives it: `decimals` decimals of the double, at least six ("20.460000",
// "1.2345678" with 7), and more when six would print a value that is not 0 as 0 ("0.0000004");
// "nan" for a value that did not arrive, "inf" and "-inf".
constexpr int log_min_decimals = 6;
QByteArray log_value_text(double v, int decimals = log_min_decimals);

// The value as the tables and the LCD panels show it: the log's number without the zeros
// that end its decimals ("20.46", "1500", "-0.000001"), so that every display and the log
// show one number. NaN is "nan".
QString value_text_of(double v);

// The recorder's time texts, for `seconds` since 1970, in UTC or in local time. The records,
// their date and time columns and the status line all tell one time.
// "12 Dec 2023, 10:20:30": the time of a record line.
QString record_time_text(qint64 seconds, bool utc);
// "Tue, 12 Dec 2023": the date column of a record.
QString record_date_text(qint64 seconds, bool utc);
// "10:20:30": the time column of a record.
QString clock_time_text(qint64 seconds, bool utc);
