#include "view_ranges.h"

#include <QLocale>

#include <cmath>

const char* const timespan_texts[timespan_count] = {"1 min",   "5 min",   "15 min",  "1 hour",
                                                    "6 hour",  "12 hour", "24 hour", "7 days",
                                                    "30 days", "all"};
const int timespan_minutes[timespan_count] = {1, 5, 15, 60, 360, 720, 1440, 10080, 43200, 99999};

std::pair<double, double> rounded_range(double min, double max) {
    const double e = 1.5 * (max - min);
    double span = 5e17;
    double c = 0.01;
    for (int decade = 0; decade < 20; ++decade, c *= 10) {
        if (c > e) {
            span = c;
            break;
        }
        if (2 * c > e) {
            span = 2 * c;
            break;
        }
        if (5 * c > e) {
            span = 5 * c;
            break;
        }
    }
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
