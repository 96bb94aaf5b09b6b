#include "fast_line_series.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Pixel positions are kept within this distance of the chart: the point beyond an edge may lie
// a year away, and the painter must not be handed coordinates it cannot represent.
constexpr double pixel_limit = 1e7;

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

void fast_line_series::set_store(const point_values* keys, const point_values* values) {
    keys_ = keys;
    values_ = values;
    count_ = 0;
    ordered_ = 0;
}

void fast_line_series::set_count(int count) {
    const int available = keys_ && values_ ? int(std::min(keys_->size(), values_->size())) : 0;
    count = std::clamp(count, 0, available);
    ordered_ = std::min(ordered_, count);
    if (ordered_ == std::min(count_, count)) {
        // Everything shown so far is in time order: only the new points need a look.
        while (ordered_ < count && (ordered_ == 0 || key_at(ordered_ - 1) <= key_at(ordered_)))
            ++ordered_;
    }
    count_ = count;
}

int fast_line_series::nearest(double key) const {
    if (count_ == 0)
        return -1;
    if (in_order()) {
        const auto begin = keys_->cbegin();
        const int i = int(std::lower_bound(begin, begin + count_, key) - begin);
        if (i == count_)
            return count_ - 1;
        if (i > 0 && key - key_at(i - 1) <= key_at(i) - key)
            return i - 1;
        return i;
    }
    int best = 0;
    for (int i = 1; i < count_; ++i)
        if (std::fabs(key_at(i) - key) < std::fabs(key_at(best) - key))
            best = i;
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

std::pair<int, int> fast_line_series::draw_range(double lower, double upper) const {
    if (!in_order())
        return {0, count_};
    const auto begin = keys_->cbegin();
    const auto end = begin + count_;
    const int from = int(std::lower_bound(begin, end, lower) - begin);
    const int to = int(std::upper_bound(begin, end, upper) - begin);
    return {std::max(from - 1, 0), std::min(to + 1, count_)};
}

void fast_line_series::draw(QCPPainter* painter) {
    QCPAxis* key_axis = mKeyAxis.data();
    QCPAxis* value_axis = mValueAxis.data();
    // The store may have been cut back since the count was set (a new read is under way).
    count_ = std::min(count_, keys_ && values_ ? int(std::min(keys_->size(), values_->size())) : 0);
    ordered_ = std::min(ordered_, count_);
    if (!key_axis || !value_axis || count_ == 0 || mPen.style() == Qt::NoPen)
        return;
    const pixel_map key_pixel(key_axis);
    const pixel_map value_pixel(value_axis);
    const bool horizontal = key_axis->orientation() == Qt::Horizontal;
    const auto point = [horizontal](double k, double v) {
        return horizontal ? QPointF(k, v) : QPointF(v, k);
    };
    const QCPRange keys = key_axis->range();
    const auto visible = [&](int i) { return i >= 0 && i < count_ && keys.contains(key_at(i)); };
    const bool check_each = !in_order();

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
    const auto [from, to] = draw_range(keys.lower, keys.upper);
    const double* const key = keys_->data();
    const double* const value = values_->data();
    // Times in order on a left-to-right axis: the rest of a pixel column is found by comparing
    // times alone, which keeps a million points in view quick to draw.
    const bool by_column = !check_each && key_pixel.scale > 0;
    for (int i = from; i < to; ++i) {
        const double v = value[i];
        if (!std::isfinite(v) ||
            (check_each && !visible(i) && !visible(i - 1) && !visible(i + 1))) {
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
    flush();

    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    QPen dot_pen = mPen;
    dot_pen.setWidthF(std::max(3.0, mPen.widthF() * 3));
    dot_pen.setCapStyle(Qt::RoundCap);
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
