#include "fast_line_series.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Pixel positions are kept within this distance of the chart: the point beyond an edge may lie
// a year away, and the painter must not be handed coordinates it cannot represent.
constexpr double pixel_limit = 1e7;

// The ring around the one point of a series, in pixels.
constexpr double single_point_radius = 5;

// Marks a break of the line between two runs of points.
const QPointF line_break(qQNaN(), qQNaN());

bool is_break(const QPointF& p) {
    return qIsNaN(p.x());
}

// The linear map of an axis from coordinates to pixels.
struct pixel_map {
    double lower;
    double origin;
    double scale;
    explicit pixel_map(const QCPAxis* axis)
        : lower(axis->range().lower)
        , origin(axis->coordToPixel(axis->range().lower))
        , scale((axis->coordToPixel(axis->range().upper) - origin) / axis->range().size()) {}
    double operator()(double v) const {
        return std::clamp(origin + (v - lower) * scale, -pixel_limit, pixel_limit);
    }
    double coordinate_of(double pixel) const { return lower + (pixel - origin) / scale; }
};

} // namespace

fast_line_series::fast_line_series(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPAbstractPlottable(key_axis, value_axis) {}

void fast_line_series::set_store(const point_values* keys, const point_values* values,
                                 const std::vector<int>* run_starts) {
    keys_ = keys;
    values_ = values;
    run_starts_ = run_starts;
    count_ = 0;
}

void fast_line_series::set_count(int count) {
    const int available = keys_ && values_ ? int(std::min(keys_->size(), values_->size())) : 0;
    count_ = std::clamp(count, 0, available);
}

size_t fast_line_series::run_count() const {
    if (count_ == 0)
        return 0;
    if (!run_starts_ || run_starts_->empty())
        return 1;
    size_t n = 0;
    while (n < run_starts_->size() && (*run_starts_)[n] < count_)
        ++n;
    return std::max<size_t>(n, 1);
}

std::pair<int, int> fast_line_series::run(size_t r) const {
    if (!run_starts_ || run_starts_->empty())
        return {0, count_};
    const int first = (*run_starts_)[r];
    const int end = r + 1 < run_starts_->size() ? (*run_starts_)[r + 1] : count_;
    return {first, std::min(end, count_)};
}

int fast_line_series::nearest(double key) const {
    int best = -1;
    const auto begin = keys_ ? keys_->cbegin() : point_values::const_iterator();
    for (size_t r = 0; r < run_count(); ++r) {
        const auto [first, end] = run(r);
        const int i = int(std::lower_bound(begin + first, begin + end, key) - begin);
        for (const int candidate : {i - 1, i}) {
            if (candidate < first || candidate >= end)
                continue;
            if (best < 0 || std::fabs(key_at(candidate) - key) < std::fabs(key_at(best) - key))
                best = candidate;
        }
    }
    return best;
}

double fast_line_series::selectTest(const QPointF&, bool, QVariant*) const {
    return -1; // the series are not selectable
}

namespace {

bool in_domain(double v, QCP::SignDomain domain) {
    return domain == QCP::sdBoth || (domain == QCP::sdPositive && v > 0) ||
           (domain == QCP::sdNegative && v < 0);
}

} // namespace

QCPRange fast_line_series::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const {
    QCPRange range;
    foundRange = false;
    for (int i = 0; i < count_; ++i) {
        const double k = key_at(i);
        if (!in_domain(k, inSignDomain))
            continue;
        range = foundRange ? QCPRange(std::min(range.lower, k), std::max(range.upper, k))
                           : QCPRange(k, k);
        foundRange = true;
    }
    return range;
}

QCPRange fast_line_series::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                         const QCPRange& inKeyRange) const {
    const bool all_keys = inKeyRange == QCPRange();
    QCPRange range;
    foundRange = false;
    for (int i = 0; i < count_; ++i) {
        const double v = value_at(i);
        if (!std::isfinite(v) || !in_domain(v, inSignDomain) ||
            (!all_keys && !inKeyRange.contains(key_at(i))))
            continue;
        range = foundRange ? QCPRange(std::min(range.lower, v), std::max(range.upper, v))
                           : QCPRange(v, v);
        foundRange = true;
    }
    return range;
}

std::pair<int, int> fast_line_series::draw_range(size_t r, double lower, double upper) const {
    const auto [first, end] = run(r);
    const auto begin = keys_->cbegin();
    const int from = int(std::lower_bound(begin + first, begin + end, lower) - begin);
    const int to = int(std::upper_bound(begin + from, begin + end, upper) - begin);
    return {std::max(from - 1, first), std::min(to + 1, end)};
}

void fast_line_series::draw(QCPPainter* painter) {
    QCPAxis* key_axis = mKeyAxis.data();
    QCPAxis* value_axis = mValueAxis.data();
    // The store may have been cut back since the count was set (a new read is under way).
    count_ = std::min(count_, keys_ && values_ ? int(std::min(keys_->size(), values_->size())) : 0);
    if (!key_axis || !value_axis || count_ == 0 || mPen.style() == Qt::NoPen)
        return;
    const pixel_map key_pixel(key_axis);
    const pixel_map value_pixel(value_axis);
    const bool horizontal = key_axis->orientation() == Qt::Horizontal;
    const auto point = [horizontal](double k, double v) {
        return horizontal ? QPointF(k, v) : QPointF(v, k);
    };
    const QCPRange keys = key_axis->range();

    // One pixel column at a time: its first, smallest, largest and last value.
    line_.clear();
    bool open = false;
    int column = INT_MIN;
    int in_column = 0;
    double first_key = 0, first = 0, low = 0, high = 0, last = 0;
    const auto flush = [&] {
        if (!open)
            return;
        if (in_column == 1) {
            line_.append(point(first_key, value_pixel(first)));
        } else {
            const double k = column + 0.5;
            line_.append(point(k, value_pixel(first)));
            line_.append(point(k, value_pixel(low)));
            line_.append(point(k, value_pixel(high)));
            line_.append(point(k, value_pixel(last)));
        }
        open = false;
    };
    const auto gap = [&] {
        flush();
        if (!line_.isEmpty() && !is_break(line_.constLast()))
            line_.append(line_break);
    };
    const double* const key = keys_->data();
    const double* const value = values_->data();
    // Times in order on a left-to-right axis: the rest of a pixel column is found by comparing
    // times alone, which keeps a million points in view quick to draw.
    const bool by_column = key_pixel.scale > 0;
    for (size_t r = 0; r < run_count(); ++r) {
        gap(); // runs are not joined: the line does not go back in time
        const auto [from, to] = draw_range(r, keys.lower, keys.upper);
        for (int i = from; i < to; ++i) {
            const double v = value[i];
            if (!std::isfinite(v)) {
                gap();
                continue;
            }
            const double k = key_pixel(key[i]);
            const int c = int(std::floor(k));
            if (open && c == column) {
                low = std::min(low, v);
                high = std::max(high, v);
                last = v;
                ++in_column;
                continue;
            }
            flush();
            open = true;
            column = c;
            in_column = 1;
            first_key = k;
            first = low = high = last = v;
            if (!by_column)
                continue;
            const double column_end = key_pixel.coordinate_of(c + 1);
            while (i + 1 < to && key[i + 1] < column_end && std::isfinite(value[i + 1])) {
                ++i;
                low = std::min(low, value[i]);
                high = std::max(high, value[i]);
                last = value[i];
                ++in_column;
            }
        }
    }
    flush();

    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    QPen dot_pen = mPen;
    dot_pen.setWidthF(std::max(3.0, mPen.widthF() * 3));
    dot_pen.setCapStyle(Qt::RoundCap);
    // A series of one point in view: a ring around it, which shows even on the plot's edge.
    const int points = int(
        std::count_if(line_.cbegin(), line_.cend(), [](const QPointF& p) { return !is_break(p); }));
    if (points == 1) {
        const auto at = std::find_if(line_.cbegin(), line_.cend(),
                                     [](const QPointF& p) { return !is_break(p); });
        QPen ring = mPen;
        ring.setWidthF(std::max(2.0, mPen.widthF() * 2));
        painter->setPen(ring);
        painter->drawEllipse(*at, single_point_radius, single_point_radius);
        painter->setPen(dot_pen);
        painter->drawPoint(*at);
        return;
    }
    int start = 0;
    const int size = line_.size();
    for (int i = 0; i <= size; ++i) {
        if (i < size && !is_break(line_.at(i)))
            continue;
        const int n = i - start;
        if (n == 1) {
            // A value with gaps on both sides: a line of one point would not show.
            painter->setPen(dot_pen);
            painter->drawPoint(line_.at(start));
            painter->setPen(mPen);
        } else if (n > 1) {
            painter->drawPolyline(line_.constData() + start, n);
        }
        start = i + 1;
    }
}

void fast_line_series::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}
