#include "day_axis_ticker.h"

#include "day_number.h"

#include <QFontMetrics>
#include <QHash>

#include <array>
#include <cmath>

namespace {

constexpr qint64 minute = 60;
constexpr qint64 hour = 3600;
constexpr qint64 day = seconds_per_day;
// Blank space between two neighbouring labels, in pixels.
constexpr int label_gap = 12;
// The width assumed before the chart is first laid out.
constexpr int unlaid_width = 560;
// Day number 2, 1 Jan 1900, was a Monday: weekly ticks fall on Mondays.
constexpr qint64 monday = 2 * day;
constexpr double days_per_year = 365;
// Beyond this span (about 2700 years) there is nothing sensible to mark.
constexpr double widest_span_days = 1e6;
const qint64 epoch_julian_day = QDate(1899, 12, 30).toJulianDay();

qint64 floor_div(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

double day_number_of(const QDate& date) {
    return double(date.toJulianDay() - epoch_julian_day);
}

} // namespace

day_axis_ticker::day_axis_ticker(QCPAxis* axis)
    : axis_(axis) {}

QString day_axis_ticker::format_of(const step& s, bool with_year) {
    if (s.months > 0 || (with_year && s.seconds >= day))
        return QStringLiteral("MM/dd\nyyyy");
    if (s.seconds >= day)
        return QStringLiteral("MM/dd");
    const QString date = with_year ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("MM/dd");
    if (s.seconds < minute)
        return QStringLiteral("hh:mm:ss\n") + date;
    return QStringLiteral("hh:mm\n") + date;
}

double day_axis_ticker::label_width(const QString& format) const {
    const QFontMetrics metrics(axis_ ? axis_->tickLabelFont() : QFont());
    // The widest date: two-digit day and month, and a late time.
    const QDateTime sample(QDate(2028, 12, 28), QTime(23, 58, 58), Qt::UTC);
    return metrics
        .boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, sample.toString(format))
        .width();
}

double day_axis_ticker::getTickStep(const QCPRange& range) {
    static const std::array<step, 31> steps{{
        {1, 0, 0},          {2, 0, 1},           {5, 0, 4},           {10, 0, 1},
        {15, 0, 2},         {30, 0, 5},          {minute, 0, 3},      {2 * minute, 0, 1},
        {5 * minute, 0, 4}, {10 * minute, 0, 1}, {15 * minute, 0, 2}, {30 * minute, 0, 5},
        {hour, 0, 3},       {2 * hour, 0, 1},    {3 * hour, 0, 2},    {6 * hour, 0, 5},
        {12 * hour, 0, 5},  {day, 0, 3},         {2 * day, 0, 1},     {7 * day, 0, 6},
        {14 * day, 0, 1},   {0, 1, 0},           {0, 2, 1},           {0, 3, 2},
        {0, 6, 5},          {0, 12, 3},          {0, 24, 1},          {0, 60, 4},
        {0, 120, 9},        {0, 240, 1},         {0, 600, 4},
    }};
    width_ = axis_ && axis_->axisRect() ? axis_->axisRect()->width() : 0;
    const double pixels = width_ > 0 ? width_ : unlaid_width;
    const double span = range.size() * day;
    // The year where one label could not tell it from the others.
    const bool datable =
        std::fabs(range.lower) < widest_span_days && std::fabs(range.upper) < widest_span_days;
    with_year_ = range.size() >= days_per_year ||
                 (datable && date_time_of_day_number(range.lower).date().year() !=
                                 date_time_of_day_number(range.upper).date().year());
    QHash<QString, double> widths; // by format: a few formats among all the steps
    for (const step& s : steps) {
        step_ = s;
        const QString f = format_of(s, with_year_);
        if (!widths.contains(f))
            widths.insert(f, label_width(f));
        // The closest two ticks can be: a step, or the shortest month.
        const double apart = s.months > 0 ? s.months * 28.0 * day : double(s.seconds);
        if (span <= 0 || pixels * apart / span >= widths.value(f) + label_gap)
            break;
    }
    return (step_.months > 0 ? step_.months * 30.0 * day : double(step_.seconds)) / day;
}

int day_axis_ticker::getSubTickCount(double) {
    return step_.sub_ticks;
}

QString day_axis_ticker::getTickLabel(double tick, const QLocale& locale, QChar, int) {
    return locale.toString(date_time_of_day_number(tick), format_of(step_, with_year_));
}

QVector<double> day_axis_ticker::createTickVector(double, const QCPRange& range) {
    QVector<double> ticks;
    if (!(range.size() < widest_span_days) || std::fabs(range.lower) > widest_span_days)
        return ticks;
    if (step_.months > 0) {
        // The first of a month, on whole multiples of the step counted from year 0.
        const QDate from = date_time_of_day_number(range.lower).date();
        if (from.year() < 1)
            return ticks;
        const int months_from_0 = from.year() * 12 + from.month() - 1;
        const int first =
            months_from_0 - ((months_from_0 % step_.months) + step_.months) % step_.months;
        for (int m = first;; m += step_.months) {
            const double tick = day_number_of(QDate(m / 12, m % 12 + 1, 1));
            ticks.append(tick);
            if (tick > range.upper)
                break;
        }
        return ticks;
    }
    // Whole multiples of the step on the log's wall clock: full minutes, hours, days, Mondays.
    const qint64 s = step_.seconds;
    const qint64 offset = s % (7 * day) == 0 ? monday : 0;
    const qint64 lower = qint64(std::floor(range.lower * day));
    const qint64 upper = qint64(std::ceil(range.upper * day));
    for (qint64 t = floor_div(lower - offset, s) * s + offset; t <= upper + s; t += s)
        ticks.append(double(t) / day);
    return ticks;
}

QVector<QString> day_axis_ticker::createLabelVector(const QVector<double>& ticks,
                                                    const QLocale& locale, QChar formatChar,
                                                    int precision) {
    QVector<QString> labels =
        QCPAxisTicker::createLabelVector(ticks, locale, formatChar, precision);
    if (!axis_ || !axis_->axisRect())
        return labels;
    const QRect rect = axis_->axisRect()->rect();
    const QFontMetrics metrics(axis_->tickLabelFont());
    for (int i = 0; i < labels.size(); ++i) {
        const double half =
            metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, labels.at(i))
                .width() /
            2.0;
        const double x = axis_->coordToPixel(ticks.at(i));
        if (x - half < rect.left() || x + half > rect.right() + 1)
            labels[i].clear();
    }
    return labels;
}
