#pragma once

#include <QColor>

// Colours of the chart's texts and lines that stay readable on whatever background the user
// chose in "Colours": contrast is measured as the ratio of relative luminances (WCAG), and 4.5:1
// is the usual minimum for small text. Black or white reaches at least 4.58:1 on any background.

constexpr double min_text_contrast = 4.5;

double contrast_ratio(const QColor& a, const QColor& b);
// Black or white, whichever stands out more against the background.
QColor contrasting_text(const QColor& background);
// The colour itself when it stands out enough against the background; else the colour moved
// towards contrasting_text just far enough, so that it keeps its hue where it can.
QColor readable_on(const QColor& colour, const QColor& background);
// A faint line that still shows: a quarter of the way from the background to the text colour.
QColor grid_colour(const QColor& background);
