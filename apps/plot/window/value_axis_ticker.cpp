/*
 * createTickVector records the step and the range's magnitude, and getTickLabel then uses them, so
 * ticks must be made before their labels.
 */
#include "value_axis_ticker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int most_digits = 17; // what a double holds

} // namespace

QVector<double> value_axis_ticker::createTickVector(double tickStep, const QCPRange& range) {
    step_ = tickStep;
    magnitude_ = std::max(std::fabs(range.lower), std::fabs(range.upper));
    QVector<double> ticks = QCPAxisTicker::createTickVector(tickStep, range);
    // A tick that is zero but for the rounding of the steps added up.
    for (double& tick : ticks)
        if (std::fabs(tick) < tickStep * 1e-6)
            tick = 0;
    return ticks;
}

QString value_axis_ticker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                        int precision) {
    if (step_ > 0 && magnitude_ > 0 && std::isfinite(magnitude_)) {
        // Digits from the largest magnitude down to the step: magnitude 1000000.3 with step 0.05
        // gives 6 - (-2) + 1 = 9 significant digits.
        const int needed =
            int(std::floor(std::log10(magnitude_)) - std::floor(std::log10(step_))) + 1;
        // Never fewer digits than the axis asks for, never more than a double holds.
        precision = std::clamp(needed, precision, most_digits);
    }
    return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
}
