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

namespace {

// The double with `places` decimals, as the C library prints it (ties to even), whatever the
// desktop's decimal separator.
QByteArray fixed_text(double v, int places) {
    // The largest double has 309 digits before the point.
    char buf[700];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    return QByteArray(buf, int(result.ptr - buf));
}

} // namespace

QByteArray log_value_text(double v, int decimals) {
    if (std::isnan(v))
        return QByteArrayLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // The smallest double needs 324 decimals to show a digit that is not 0.
    constexpr int max_decimals = 330;
    for (int places = qBound(log_min_decimals, decimals, max_decimals);; ++places) {
        const QByteArray text = fixed_text(v, places);
        // A value that is not 0 printed as "0.000000" would read as a measured 0.
        const bool all_zero = text.count('0') + text.count('.') + text.count('-') == text.size();
        if (v == 0 || !all_zero || places >= max_decimals)
            return text;
    }
}

QString value_text_of(double v) {
    if (!std::isfinite(v))
        return QString::fromLatin1(log_value_text(v));
    QByteArray text = fixed_text(v, log_min_decimals);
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
