/*
 * Converts between the log's date-and-time text, Qt dates and day numbers. A small byte parser
 * reads the date and the time, and each reading function moves p only forward. skip_blanks,
 * read_number and read_month are its pieces; str_to_time chains them. Every conversion goes
 * through epoch_julian_day.
 */
#include "day_number.h"

#include <QTimeZone>

#include <cmath>
#include <cstring>

namespace {

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Subtracting this from a date's Julian day gives its day number: 30 Dec 1899 gives 0 and 31 Dec
// 1899 gives 1.
const qint64 epoch_julian_day = QDate(1899, 12, 30).toJulianDay();

void skip_blanks(const char*& p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
}

// Up to max_digits decimal digits; false when there is none.
bool read_number(const char*& p, const char* end, int max_digits, int& value) {
    // Reading stops after max_digits even when more digits follow, so "123" read with 2 digits
    // gives 12 and leaves p on '3'.
    int n = 0;
    value = 0;
    while (p < end && n < max_digits && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n > 0;
}

// Takes either "/MM/", with blanks allowed around the number, or a three-letter name that must
// match byte for byte, so "jan" fails. Month 13 passes here; QDate's check in read_date_days
// rejects it.
bool read_month(const char*& p, const char* end, int& month) {
    if (p < end && *p == '/') {
        ++p;
        skip_blanks(p, end);
        if (!read_number(p, end, 2, month))
            return false;
        skip_blanks(p, end);
        if (p == end || *p != '/')
            return false;
        ++p;
        return true;
    }
    // With fewer than three bytes left there can be no month name, and this check keeps memcmp
    // inside the text.
    if (end - p < 3)
        return false;
    for (int m = 0; m < 12; ++m) {
        if (std::memcmp(p, month_names[m], 3) == 0) {
            month = m + 1;
            p += 3;
            return true;
        }
    }
    return false;
}

} // namespace

bool read_date_days(const char*& p, const char* end, int& days) {
    int day = 0;
    int month = 0;
    int year = 0;
    skip_blanks(p, end);
    if (!read_number(p, end, 2, day))
        return false;
    skip_blanks(p, end);
    if (!read_month(p, end, month))
        return false;
    skip_blanks(p, end);
    // A digit right after four year digits makes the date fail, so "20231" is not read as 2023. A
    // short year such as "23" is taken as year 23.
    if (!read_number(p, end, 4, year) || (p < end && *p >= '0' && *p <= '9'))
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    days = int(date.toJulianDay() - epoch_julian_day);
    return true;
}

bool read_time_seconds(const char*& p, const char* end, int& seconds) {
    int h = 0;
    int m = 0;
    int s = 0;
    skip_blanks(p, end);
    if (!read_number(p, end, 2, h))
        return false;
    skip_blanks(p, end);
    if (p == end || *p != ':')
        return false;
    ++p;
    skip_blanks(p, end);
    if (!read_number(p, end, 2, m))
        return false;
    // The seconds are optional. When no colon follows the minutes, p goes back to before the
    // blanks skipped while looking for one.
    const char* before_seconds = p;
    skip_blanks(p, end);
    if (p < end && *p == ':') {
        ++p;
        skip_blanks(p, end);
        if (!read_number(p, end, 2, s))
            return false;
    } else {
        p = before_seconds;
    }
    // Values past the clock fail: "24:00" and "10:60" give false.
    if (h > 23 || m > 59 || s > 59)
        return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

double str_to_time(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    int days = 0;
    int seconds = 0;
    if (!read_date_days(p, end, days))
        return 0;
    skip_blanks(p, end);
    // A date alone means midnight; anything after the date must read as a time.
    if (p < end && !read_time_seconds(p, end, seconds))
        return 0;
    skip_blanks(p, end);
    // Any trailing text gives 0, the same as a date that cannot be read.
    if (p != end)
        return 0;
    // For example, 10:20:30 is 37230 seconds, which adds 37230/86400, about 0.4309, to the day
    // count.
    return days + double(seconds) / seconds_per_day;
}

// The day number of a date and a time of day as the clock shows them.
static double day_number_of(const QDate& date, const QTime& time) {
    return double(date.toJulianDay() - epoch_julian_day) +
           double(time.msecsSinceStartOfDay()) / (1000.0 * seconds_per_day);
}

double day_number(const QDateTime& local_time) {
    // The date-time is turned into local time first, so one given in UTC yields this machine's
    // wall-clock fields.
    const QDateTime t = local_time.toLocalTime();
    return day_number_of(t.date(), t.time());
}

QDateTime date_time_of_day_number(double day) {
    // The value is rounded to whole milliseconds, so floating-point error cannot turn midnight
    // into 23:59:59.999.
    const qint64 msecs = qint64(std::llround(day * 1000.0 * seconds_per_day));
    const qint64 msecs_per_day = 1000LL * seconds_per_day;
    // This is floor division, so -0.25 gives day -1 at 18:00 and the time of day stays between 0
    // and one day.
    const qint64 days =
        msecs >= 0 ? msecs / msecs_per_day : -((-msecs + msecs_per_day - 1) / msecs_per_day);
    const QDate date = QDate::fromJulianDay(days + epoch_julian_day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msecs - days * msecs_per_day));
    // The wall-clock fields exactly as the log wrote them: marked UTC so that no time-zone rule
    // (a clock change) can move them.
    return QDateTime(date, time, Qt::UTC);
}

double day_number_now(bool utc) {
    if (!utc)
        return day_number(QDateTime::currentDateTime());
    // The UTC clock's fields are taken as they are, to match a log written in UTC.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return day_number_of(now.date(), now.time());
}

QString time_zone_text(bool utc) {
    if (utc)
        return QStringLiteral("UTC");
    return QStringLiteral("local time (%1)").arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}
