// The point store and the searches over it.

#include "chart_files.h"
#include "chart_model.h"
#include "xml_text.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

// The three vectors are sized in steps of 1000 slots. allocated is their length and point_count
// the slots in use. They grow when fewer than five slots are spare: at 1000 allocated, the 996th
// point makes it 2000.
void chart_model::add_point(double time, double value1, double value2) {
    if (allocated - 5 < point_count) {
        allocated += 1000;
        // The vectors' own capacity grows geometrically underneath, so a million points cost
        // a few dozen reallocations, not a thousand.
        for (point_values* v : {&times, &values[0], &values[1]})
            v->resize(size_t(allocated));
    }
    // The first point opens run 0 and zeroes the per-series value counts, so a store refilled
    // after clear_points starts fresh.
    if (point_count == 0) {
        run_starts.assign(1, 0);
        value_count = {0, 0};
    } else if (time < times[size_t(point_count - 1)]) {
        run_starts.push_back(point_count); // the log's clock went back
    }
    times[size_t(point_count)] = time;
    values[0][size_t(point_count)] = value1;
    values[1][size_t(point_count)] = value2;
    // A count of non-NaN values per series; empty_reason reports a visible series whose count is
    // 0.
    value_count[0] += std::isnan(value1) ? 0 : 1;
    value_count[1] += std::isnan(value2) ? 0 : 1;
    ++point_count;
}

// Exclusive end of run r: the next run's start, or point_count for the last run.
int chart_model::run_end(size_t r) const {
    return r + 1 < run_starts.size() ? run_starts[r + 1] : point_count;
}

// Column numbers from 1 become field indexes from 0, never below 0: column 4 gives 3, column 0
// gives 0. Any other series gives 0.
int chart_model::field_index(int series) const {
    if (series == 0 || series == 1)
        return std::max(column[size_t(series)] - 1, 0);
    return 0;
}

// Returns k0, the first point after tmin, and k1, the first point after tmax, so the range takes
// one point past the view. Times 1, 2, 3 with a view from 1.5 to 2.5 give {1, 2}. With no point
// after tmin, k0 falls back to 0; with none after tmax, k1 is the last point.
std::pair<int, int> chart_model::index_range(double tmin, double tmax) const {
    if (run_starts.size() <= 1) {
        // In time order: the same answer found by halving.
        const auto begin = times.cbegin();
        const auto end = begin + point_count;
        const int first = int(std::upper_bound(begin, end, tmin) - begin);
        const int k0 = first == point_count ? 0 : first;
        const int beyond = int(std::upper_bound(begin + k0, end, tmax) - begin);
        return {k0, beyond == point_count ? point_count - 1 : beyond};
    }
    // With several runs the times are not sorted, so both bounds are found by a linear scan, with
    // the same fallbacks.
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

// Min and max over k0..k1 inclusive, skipping NaN; both are NaN when every value is a gap. When k1
// < k0 only k0 is read, so k0 must be a valid index.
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

std::pair<double, double> chart_model::values_in_view(int series, double tmin, double tmax) const {
    double lo = std::numeric_limits<double>::quiet_NaN();
    double hi = lo;
    bool any = false;
    const auto begin = times.cbegin();
    // Each run is searched by halving on its own, and the ranges found are combined. A run that
    // starts at or past point_count holds no point and ends the loop.
    for (size_t r = 0; r < run_starts.size() && run_starts[r] < point_count; ++r) {
        const int end = std::min(run_end(r), point_count);
        const int k0 = int(std::upper_bound(begin + run_starts[r], begin + end, tmin) - begin);
        if (k0 == end)
            continue; // the whole run lies before the view
        const int beyond = int(std::upper_bound(begin + k0, begin + end, tmax) - begin);
        any = true;
        const auto [l, h] = value_range(series, k0, beyond == end ? end - 1 : beyond);
        if (!std::isnan(l) && (std::isnan(lo) || l < lo))
            lo = l;
        if (!std::isnan(h) && (std::isnan(hi) || h > hi))
            hi = h;
    }
    // The view lies after every point. index_range then gives 0 to the last point, so the range
    // covers the whole store.
    if (!any && point_count > 0) {
        const auto [k0, k1] = index_range(tmin, tmax);
        return value_range(series, k0, k1);
    }
    return {lo, hi};
}

// The store is marked empty, but the vectors keep their memory. With allocated at 0, the next
// add_point sizes them back to 1000 slots.
void chart_model::clear_points() {
    point_count = 0;
    allocated = 0;
    run_starts.clear();
    value_count = {0, 0};
}

int chart_model::menu_column_count() const {
    // Prefers the column count found in the log, then the varlist's, then 100. The result is
    // raised to the selected columns and clamped to 1..name_count - 1.
    int n = contents.columns > 0 ? contents.columns : varlist_columns > 0 ? varlist_columns : 100;
    n = std::max({n, column[0], column[1]});
    return std::clamp(n, 1, name_count - 1);
}

QString chart_model::empty_reason() const {
    QStringList reasons;
    // With points, the reasons are the visible series without values, joined by line breaks; the
    // text is empty when there are none.
    if (point_count > 0) {
        for (int s = 0; s < 2; ++s)
            if (visible[size_t(s)] && value_count[size_t(s)] == 0)
                reasons << QStringLiteral("No values in column %1 of %2")
                               .arg(menu_col_letters(column[size_t(s)]), log_name);
        return reasons.join(QLatin1Char('\n'));
    }
    // Without points, the first match in this order gives the reason.
    if (log_path.isEmpty())
        return QStringLiteral("No log file named in ") + config_path();
    if (!QFileInfo::exists(log_path))
        return QStringLiteral("Log file not found: ") + log_path;
    const QString not_a_log = QStringLiteral("Not a log this viewer reads: ");
    switch (contents.text) {
    case log_text::unknown:
        return QString(); // not read yet
    case log_text::utf16:
        return not_a_log + QStringLiteral("UTF-16 text");
    case log_text::binary:
        return not_a_log + QStringLiteral("not text");
    case log_text::readable:
        break;
    }
    if (contents.other_lines > 0)
        return not_a_log + QStringLiteral("no record lines");
    return QStringLiteral("No records yet in ") + log_name;
}

void chart_model::reserve_points(qint64 more) {
    // Capped at the int maximum because point counts are ints.
    const size_t wanted =
        size_t(std::min<qint64>(point_count + more, std::numeric_limits<int>::max()));
    for (point_values* v : {&times, &values[0], &values[1]})
        v->reserve(wanted);
}

void chart_model::drop_points() {
    clear_points();
    // The read position and contents are reset as well, so the log is read again from its start.
    read_position = 0;
    contents = log_contents{};
    skipping_line = false;
}

void chart_model::init_defaults() {
    follow = follow_mode::unset;
    point_count = 0;
    // Called only to size the vectors; the count, runs and value counts it sets are reset right
    // after.
    add_point(0, 0, 0); // allocates the first 1000 places
    point_count = 0;
    run_starts.clear();
    value_count = {0, 0};
    read_position = 0;
    column = {3, 3};
    visible = {false, false};
    span_minutes = 300;
    chart_number = 0;
}

void chart_model::take_arguments(const QStringList& arguments) {
    if (arguments.isEmpty())
        return;
    // Only the first argument is used. After every "p=" is removed, its integer is the chart
    // number: "p=2" gives 2, and "x" gives 0.
    argument = arguments.first();
    QString number = argument;
    number.remove(QStringLiteral("p="));
    bool ok = false;
    const int n = number.toInt(&ok);
    chart_number = ok ? n : 0;
}
