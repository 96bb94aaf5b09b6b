#include "lcd_text.h"

#include <QByteArray>
#include <charconv>

namespace {

// The value as the decimal number its float stands for: the shortest text that reads back as
// the same float (123.45f is stored as 123.4499969..., which would otherwise be cut to 123.44).
double decimal_value(float value) {
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (r.ec != std::errc())
        return double(value);
    return QByteArray(buffer, int(r.ptr - buffer)).toDouble();
}

} // namespace

QString lcd_text(float value) {
    const QString text = QString::asprintf("%07.6f", decimal_value(value));
    const int places = text.startsWith(QLatin1Char('-')) ? 7 : 6;
    // No point within the places: the integer part does not fit (also "nan" and "inf").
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
