/*
 * Parses one comma-separated log row into a time and two series values. Field 0 must be a number,
 * fields 1 and 2 are the date and time, and two caller-chosen field indices give the series.
 * log_row_reader holds that column choice plus a one-entry cache of the last date text, so rows
 * sharing a date parse it once. Usual date and time text goes through the fast readers; any other
 * text falls back to str_to_time on the joined fields.
 */
#include "log_parser.h"

#include "day_number.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Once this many fields are cut, the rest of the row is taken as one last field of at most
// max_rest_chars characters, and scanning stops.
constexpr int max_cuts = 257;
constexpr int max_rest_chars = 99;

struct field {
    const char* begin = nullptr;
    const char* end = nullptr;
};

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
    return p;
}

} // namespace

// last_needed_ is at least 3, so scanning reaches past the time field; read needs that fourth
// field.
log_row_reader::log_row_reader(int ser1_field, int ser2_field)
    : ser1_field_(ser1_field)
    , ser2_field_(ser2_field)
    , last_needed_(std::max({3, ser1_field, ser2_field})) {}

// The field must start with a digit, '-' or '.' after blanks, and from_chars must consume it to
// the end: " 12" passes, while "12 " and "+12" fail.
bool is_number_field(const char* begin, const char* end) {
    const char* p = skip_blanks(begin, end);
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '-' || *p == '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

// Unlike is_number_field, this accepts a leading '+' and ignores trailing text; unreadable input
// gives 0. For example, "3.5kg" reads 3.5 and "abc" reads 0.
double read_value_field(const char* begin, const char* end) {
    const char* p = skip_blanks(begin, end);
    if (p < end && *p == '+')
        ++p;
    // Digits or a point must follow: "nan" and "inf" are no numbers of the log.
    const char* first = (p < end && *p == '-') ? p + 1 : p;
    if (first == end || !((*first >= '0' && *first <= '9') || *first == '.'))
        return 0;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() ? v : 0;
}

// Failures are cached too, so a repeated bad date is rejected without reparsing; text too long for
// last_date_ is parsed but not cached.
bool log_row_reader::date_days(const char* begin, const char* end, int& days) {
    const int size = int(end - begin);
    if (size == last_date_size_ && std::memcmp(begin, last_date_, size_t(size)) == 0) {
        days = last_date_days_;
        return last_date_ok_;
    }
    const char* p = begin;
    // Only blanks may follow the date within its field.
    bool ok = read_date_days(p, end, days) && skip_blanks(p, end) == end;
    if (size < int(sizeof last_date_)) {
        std::memcpy(last_date_, begin, size_t(size));
        last_date_size_ = size;
        last_date_days_ = days;
        last_date_ok_ = ok;
    }
    return ok;
}

bool log_row_reader::read(const char* begin, const char* end, double& t, double& y1, double& y2) {
    // Only the fields up to the last one needed are located; the rest of the row is not looked at.
    field record, date, time, ser1, ser2;
    int count = 0;
    const char* p = begin;
    while (count <= last_needed_) {
        field f;
        f.begin = p;
        const char* comma = nullptr;
        // No comma is searched for here, so comma stays null and the loop ends with this field.
        if (count == max_cuts) {
            f.end = p + std::min<std::ptrdiff_t>(end - p, max_rest_chars);
        } else {
            comma = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
            f.end = comma ? comma : end;
        }
        if (count == 0)
            record = f;
        else if (count == 1)
            date = f;
        else if (count == 2)
            time = f;
        // The series fields are matched apart from the fixed ones, so a series index may also be
        // 0, 1 or 2.
        if (count == ser1_field_)
            ser1 = f;
        if (count == ser2_field_)
            ser2 = f;
        ++count;
        if (!comma)
            break;
        p = comma + 1;
    }
    // A missing first series rejects the row, while a missing second series only reads as 0.
    if (count <= 3 || count <= ser1_field_ || !is_number_field(record.begin, record.end))
        return false;

    int days = 0;
    int seconds = 0;
    const char* tp = time.begin;
    if (date_days(date.begin, date.end, days) && read_time_seconds(tp, time.end, seconds) &&
        skip_blanks(tp, time.end) == time.end) {
        // A time of half of seconds_per_day seconds adds 0.5 to the day number.
        t = days + double(seconds) / seconds_per_day;
    } else {
        // Anything unusual takes the general rule on the joined text.
        t = str_to_time(QString::fromLatin1(date.begin, int(date.end - date.begin)) +
                        QLatin1Char(' ') +
                        QString::fromLatin1(time.begin, int(time.end - time.begin)));
    }
    // Written as a negated comparison so that a NaN time is rejected as well.
    if (!(t > 1))
        return false;
    y1 = read_value_field(ser1.begin, ser1.end);
    y2 = count > ser2_field_ ? read_value_field(ser2.begin, ser2.end) : 0.0;
    return true;
}
