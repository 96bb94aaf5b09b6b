#include "view_ranges.h"

#include <QLocale>

#include <cmath>

const char* const timespan_texts[timespan_count] = {"1 min",   "5 min",   "15 min",  "1 hour",
                                                    "6 hour",  "12 hour", "24 hour", "7 days",
                                                    "30 days", "all"};
const int timespan_minutes[timespan_count] = {1, 5, 15, 60, 360, 720, 1440, 10080, 43200, 99999};

namespace {

// The first of 1, 2 and 5 times a power of ten that is greater than x (x > 0).
double round_step_above(double x) {
    double c = std::pow(10.0, std::floor(std::log10(x)));
    for (int decade = 0; decade < 3; ++decade, c *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (m * c > x)
                return m * c;
    return 10 * c;
}

} // namespace

std::pair<double, double> rounded_range(double min, double max) {
    if (!(max > min)) {
        // A constant: a small span with the value in its middle, in proportion to the value.
        const double span = min == 0 ? 0.01 : round_step_above(std::fabs(min) * constant_share);
        return {min - span / 2, span};
    }
    const double e = 1.5 * (max - min);
    if (!std::isfinite(e))
        return {min, max - min}; // beyond what a double can widen: the values as they are
    const double span = round_step_above(e);
    const double h = span / 10;
    return {h * (std::trunc(min / h) - 1), span};
}

std::pair<double, double> zoom_value_range(double lower, double upper, double factor) {
    const double centre = (lower + upper) / 2;
    const double half = (upper - lower) * factor / 2;
    return {centre - half, centre + half};
}

namespace {

double two_significant_digits(double v) {
    if (v == 0 || !std::isfinite(v))
        return v;
    const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 1);
    return std::round(v / scale) * scale;
}

} // namespace

QString span_text(double days) {
    double number = days * 1440;
    const char* unit = " Minutes";
    if (days > 0.999) {
        number = days;
        unit = " Days";
    } else if (days > 0.04) {
        number = days * 24;
        unit = " Hours";
    }
    // Fixed notation also for spans of 100 days and more: "150.0 Days" reads better than an
    // exponent.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(two_significant_digits(number), 'f', 1) + QLatin1String(unit);
}
