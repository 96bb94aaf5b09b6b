/*
 * Adapts QCustomPlot's date-time ticker to an axis that holds day numbers by converting at each
 * boundary. Ranges and steps go to the base class in seconds since 1970, and the tick positions
 * and steps it returns are divided back into days. Labels are made from the day number itself, not
 * from seconds.
 */
#include "day_axis_ticker.h"

#include "day_number.h"

namespace {

constexpr double unix_epoch_day = 25569; // 1 Jan 1970 as a day number

QCPRange range_in_seconds(const QCPRange& days) {
    return QCPRange(day_axis_ticker::to_seconds(days.lower),
                    day_axis_ticker::to_seconds(days.upper));
}

} // namespace

day_axis_ticker::day_axis_ticker() {
    setDateTimeFormat(QStringLiteral("MM/dd hh:mm"));
    setDateTimeSpec(Qt::UTC);
}

double day_axis_ticker::to_seconds(double day) {
    // Day 25570, one day past the epoch, becomes seconds_per_day seconds; to_day is the exact
    // inverse, apart from rounding.
    return (day - unix_epoch_day) * seconds_per_day;
}

double day_axis_ticker::to_day(double seconds) {
    return seconds / seconds_per_day + unix_epoch_day;
}

double day_axis_ticker::getTickStep(const QCPRange& range) {
    // The base class picks a step in seconds; dividing gives the step in days, the unit that
    // createTickVector and getSubTickCount later receive.
    return QCPAxisTickerDateTime::getTickStep(range_in_seconds(range)) / seconds_per_day;
}

int day_axis_ticker::getSubTickCount(double tickStep) {
    return QCPAxisTickerDateTime::getSubTickCount(tickStep * seconds_per_day);
}

QString day_axis_ticker::getTickLabel(double tick, const QLocale& locale, QChar, int) {
    return locale.toString(date_time_of_day_number(tick), dateTimeFormat());
}

QVector<double> day_axis_ticker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks = QCPAxisTickerDateTime::createTickVector(tickStep * seconds_per_day,
                                                                    range_in_seconds(range));
    for (double& tick : ticks)
        tick = to_day(tick);
    return ticks;
}
