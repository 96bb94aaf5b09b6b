/*
 * Measures contrast as the ratio of relative luminances and derives readable colours from the
 * background: contrasting_text picks black or white by contrast_ratio, and readable_on and
 * grid_colour blend towards that pick with mix, channel by channel.
 */
#include "chart_colours.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relative_luminance(const QColor& c) {
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

QColor mix(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // The 0.05 keeps black finite: black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor contrasting_text(const QColor& background) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast_ratio(black, background) >= contrast_ratio(white, background) ? black : white;
}

QColor readable_on(const QColor& colour, const QColor& background) {
    const QColor target = contrasting_text(background);
    // Tries 0%, 5%, up to 95% of the way to target and returns the first blend reaching
    // min_text_contrast, so step 0 keeps a colour that already passes; when none does, the target
    // itself.
    for (int step = 0; step < 20; ++step) {
        const QColor c = mix(colour, target, step / 20.0);
        if (contrast_ratio(c, background) >= min_text_contrast)
            return c;
    }
    return target;
}

QColor grid_colour(const QColor& background) {
    return mix(background, contrasting_text(background), 0.25);
}
