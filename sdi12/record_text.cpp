#include "record_text.h"

#include <charconv>
#include <cmath>

QByteArray log_value_text(double v) {
    if (std::isnan(v))
        return QByteArrayLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // "%.6f" as the C library prints it (ties to even), whatever the desktop's decimal
    // separator. The largest double has 309 digits before the point.
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return QByteArray(buf, int(result.ptr - buf));
}

QString value_text_of(double v) {
    QByteArray text = log_value_text(v);
    if (!std::isfinite(v))
        return QString::fromLatin1(text);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    if (text == "-0")
        text = "0";
    return QString::fromLatin1(text);
}
