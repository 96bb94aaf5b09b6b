#include "lcd_text.h"

#include <cmath>

QString lcd_text(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    const QString text = QString::asprintf("%07.6f", value);
    const int places = text.startsWith(QLatin1Char('-')) ? 7 : 6;
    // No point within the places: the integer part does not fit (also "inf").
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0 || point >= places)
        return QStringLiteral("OL");
    // Digits beyond the places are cut, not rounded: 99999.9 stays 99999 rather than
    // overflowing.
    QString kept = text.left(places);
    if (kept.endsWith(QLatin1Char('.')))
        kept.chop(1);
    return kept;
}
