#include "record_text.h"

#include <QDateTime>

#include <charconv>
#include <cmath>

namespace {

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

QDateTime date_time(qint64 seconds, bool utc) {
    return QDateTime::fromSecsSinceEpoch(seconds, utc ? Qt::UTC : Qt::LocalTime);
}

const char* month_name(const QDate& d) {
    return month_names[qBound(1, d.month(), 12) - 1];
}

} // namespace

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

QString record_time_text(qint64 seconds, bool utc) {
    const QDateTime t = date_time(seconds, utc);
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%d %s %d, %02d:%02d:%02d", d.day(), month_name(d), d.year(), h.hour(),
                             h.minute(), h.second());
}

QString record_date_text(qint64 seconds, bool utc) {
    const QDate d = date_time(seconds, utc).date();
    return QString::asprintf("%s, %d %s %d", day_names[d.dayOfWeek() % 7], d.day(), month_name(d),
                             d.year());
}

QString clock_time_text(qint64 seconds, bool utc) {
    const QTime h = date_time(seconds, utc).time();
    return QString::asprintf("%02d:%02d:%02d", h.hour(), h.minute(), h.second());
}
