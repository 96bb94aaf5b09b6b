#pragma once

#include <QString>

#include <utility>

// The arithmetic of the chart's ranges: rounded value-axis ranges, zooming a value axis, the span
// texts and the time span table of the "Timespan" menu.

constexpr int timespan_count = 10;
// Menu texts and minutes of the "Timespan" items. "all" is 99999 minutes (about 69 days), not
// the whole file.
extern const char* const timespan_texts[timespan_count];
extern const int timespan_minutes[timespan_count];

// A rounded range (axis minimum, span) around the values min to max, at any magnitude: the span
// is the first of 1, 2 and 5 times a power of ten above 1.5 x (max - min), the minimum a tenth
// of the span below the last multiple of that tenth at or under min (cut towards zero).
// 12.3..15.8 gives 11 and 10. A constant gets a span of a 1-2-5 step above 2 % of its value (0.01
// for 0) with the value in its middle: 7 gives 6.9 and 0.2.
std::pair<double, double> rounded_range(double min, double max);
constexpr double constant_share = 0.02;

// A value axis keeping its centre with its span multiplied by factor: 0.5 for "In (+)", 2 for
// "Out (-)". Returns (lower, upper).
std::pair<double, double> zoom_value_range(double lower, double upper, double factor);

// A span of days as the bottom axis title shows it: "5.0 Hours", "15.0 Minutes", "7.0 Days" (two
// significant digits, one decimal, the system's decimal separator).
QString span_text(double days);
