// The point store and the searches over it.

#include "chart_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

void chart_model::add_point(double time, double value1, double value2) {
    if (allocated - 5 < point_count) {
        allocated += 1000;
        // The vectors' own capacity grows geometrically underneath, so a million points cost
        // a few dozen reallocations, not a thousand.
        for (point_values* v : {&times, &values[0], &values[1]})
            v->resize(size_t(allocated));
    }
    times[size_t(point_count)] = time;
    values[0][size_t(point_count)] = value1;
    values[1][size_t(point_count)] = value2;
    ++point_count;
}

int chart_model::field_index(int series) const {
    if (series == 0 || series == 1)
        return std::max(column[size_t(series)] - 1, 0);
    return 0;
}

std::pair<int, int> chart_model::index_range(double tmin, double tmax) const {
    int k0 = 0;
    for (int i = 0; i < point_count; ++i) {
        if (times[size_t(i)] > tmin) {
            k0 = i;
            break;
        }
    }
    int k1 = point_count - 1;
    for (int i = k0; i < point_count; ++i) {
        if (times[size_t(i)] > tmax) {
            k1 = i;
            break;
        }
    }
    return {k0, k1};
}

std::pair<double, double> chart_model::value_range(int series, int k0, int k1) const {
    const point_values& y = values[series == 1 ? 1 : 0];
    double lo = std::numeric_limits<double>::quiet_NaN();
    double hi = lo;
    for (int i = k0; i <= std::max(k0, k1); ++i) {
        const double v = y[size_t(i)];
        if (std::isnan(v))
            continue;
        if (std::isnan(lo) || v < lo)
            lo = v;
        if (std::isnan(hi) || v > hi)
            hi = v;
    }
    return {lo, hi};
}

void chart_model::reserve_points(qint64 more) {
    const size_t wanted =
        size_t(std::min<qint64>(point_count + more, std::numeric_limits<int>::max()));
    for (point_values* v : {&times, &values[0], &values[1]})
        v->reserve(wanted);
}

void chart_model::drop_points() {
    point_count = 0;
    read_position = 0;
}

void chart_model::init_defaults() {
    follow = follow_mode::unset;
    point_count = 0;
    add_point(0, 0, 0); // allocates the first 1000 places
    point_count = 0;
    read_position = 0;
    column = {3, 3};
    visible = {false, false};
    span_minutes = 300;
    chart_number = 0;
}

void chart_model::take_arguments(const QStringList& arguments) {
    if (arguments.isEmpty())
        return;
    argument = arguments.first();
    QString number = argument;
    number.remove(QStringLiteral("p="));
    bool ok = false;
    const int n = number.toInt(&ok);
    chart_number = ok ? n : 0;
}
