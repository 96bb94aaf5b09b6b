// The point store and the searches over it.

#include "viewer_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

void viewer_model::add_data2(double x, double y1, double y2) {
    // Grows when fewer than 5 places are free: with dynlen 1000 and Nvals 996, 995 < 996, so
    // dynlen becomes 2000. resize fills the new places with 0, and dynlen never shrinks.
    if (dynlen - 5 < Nvals) {
        dynlen += 1000;
        // The vectors' own capacity grows geometrically underneath, so a million points cost
        // a few dozen reallocations, not a thousand.
        xxv.resize(size_t(dynlen));
        yyv.resize(size_t(dynlen));
        yyv2.resize(size_t(dynlen));
    }
    xxv[size_t(Nvals)] = x;
    yyv[size_t(Nvals)] = y1;
    yyv2[size_t(Nvals)] = y2;
    ++Nvals;
}

int viewer_model::zero_index_col(int series) const {
    if (series == 1)
        return std::max(ser1_col - 1, 0);
    if (series == 2)
        return std::max(ser2_col - 1, 0);
    return 0;
}

std::pair<int, int> viewer_model::get_x_indexes(double tmin, double tmax) const {
    int k0 = 0;
    // Linear scans over the stored points: with times 1, 2, 3, 4, tmin 1.5 and tmax 3.5 give (1,
    // 3), and an empty store gives (0, -1).
    for (int i = 0; i < Nvals; ++i) {
        if (xxv[size_t(i)] > tmin) {
            k0 = i;
            break;
        }
    }
    int k1 = Nvals - 1;
    for (int i = k0; i < Nvals; ++i) {
        if (xxv[size_t(i)] > tmax) {
            k1 = i;
            break;
        }
    }
    return {k0, k1};
}

std::pair<double, double> viewer_model::get_y_minmax(int series, int k0, int k1) const {
    const datavals_ty& y = series == 2 ? yyv2 : yyv;
    // NaN stands for no value yet, so the first value that is not a gap sets both ends; 2, NaN, 5
    // give (2, 5). Indexes go into the allocated arrays, so k0 and max(k0, k1) must be below their
    // length.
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

void viewer_model::reserve_points(qint64 more) {
    // Clamped to the largest int because Nvals is an int; reserve raises only capacity, so dynlen
    // and the resize in add_data2 stay as they were.
    const size_t wanted = size_t(std::min<qint64>(Nvals + more, std::numeric_limits<int>::max()));
    for (datavals_ty* v : {&xxv, &yyv, &yyv2})
        v->reserve(wanted);
}

void viewer_model::drop_points() {
    // The arrays keep their length, so new points overwrite the old ones without reallocating.
    Nvals = 0;
    fp_pos = 0;
}

void viewer_model::init_defaults() {
    f_livestat = livestat_unset;
    Nvals = 0;
    add_data2(0, 0, 0); // allocates the first 1000 places
    Nvals = 0;
    fp_pos = 0;
    ser1_col = 3;
    ser2_col = 3;
    ser_visible[0] = ser_visible[1] = false;
    view_xrange = 300;
    cfg_plotindex = 0;
}

void viewer_model::take_arguments(const QStringList& arguments) {
    if (arguments.isEmpty())
        return;
    cfg_paramstr = arguments.first();
    QString number = cfg_paramstr;
    // Removes every "p=" anywhere in the argument, so both "p=12" and "12" give chart 12;
    // cfg_paramstr keeps the argument whole.
    number.remove(QStringLiteral("p="));
    bool ok = false;
    const int n = number.toInt(&ok);
    cfg_plotindex = ok ? n : 0;
}
