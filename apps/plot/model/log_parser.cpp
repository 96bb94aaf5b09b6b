#include "log_parser.h"

#include "day_number.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int max_cuts = 257;
constexpr int max_rest_chars = 99;

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// The first ',' or '\n' from p on; end when there is none. Fields are short (about ten bytes), so
// this is inline and looks at 16 bytes at a time where the processor allows.
inline const char* next_delimiter(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i newline = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, newline)));
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != ',' && *p != '\n')
        ++p;
    return p;
}

// A number too large or too small for a double: too large is infinite, a gap; too small is 0.
double out_of_range_value(const char* begin, const char* end) {
    const std::string text(begin, end);
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

log_row_reader::log_row_reader(int ser1_field, int ser2_field)
    : ser1_field_(ser1_field)
    , ser2_field_(ser2_field)
    , last_needed_(std::max({3, ser1_field, ser2_field})) {}

bool is_number_field(const char* begin, const char* end) {
    const char* p = skip_blanks(begin, end);
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '-' || *p == '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

double read_value_field(const char* begin, const char* end) {
    const char* p = skip_blanks(begin, end);
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range)
        return out_of_range_value(p, end);
    if (r.ec != std::errc())
        return 0;
    if (std::isfinite(v))
        return v;
    // "nan" or "inf" (any case, as printf writes them): no value, a gap in the series. Only the
    // whole field: a text that merely begins so is no number, and no number reads as 0.
    return skip_blanks(r.ptr, end) == end ? std::numeric_limits<double>::quiet_NaN() : 0.0;
}

bool log_row_reader::date_days(const char* begin, const char* end, int& days) {
    const int size = int(end - begin);
    if (size == last_date_size_ && std::memcmp(begin, last_date_, size_t(size)) == 0) {
        days = last_date_days_;
        return last_date_ok_;
    }
    const char* p = begin;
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
    bool point = false;
    scan(begin, end, true, point, t, y1, y2);
    return point;
}

const char* log_row_reader::read_row(const char* begin, const char* end, bool& point, double& t,
                                     double& y1, double& y2) {
    return scan(begin, end, false, point, t, y1, y2);
}

const char* log_row_reader::scan(const char* begin, const char* end, bool row_ends_at_end,
                                 bool& point, double& t, double& y1, double& y2) {
    point = false;
    // Fields are located up to the last one needed; then only the row's end is looked for.
    field record, date, time, ser1, ser2;
    int count = 0;
    const char* p = begin;
    const char* row_end = nullptr;
    const char* content_end = nullptr; // the row's end without a '\r'
    const auto find_row_end = [&](const char* from) {
        row_end = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
        if (!row_end && row_ends_at_end)
            row_end = end;
        if (row_end)
            content_end = (row_end > begin && row_end[-1] == '\r') ? row_end - 1 : row_end;
    };
    const auto keep = [&](const field& f) {
        if (count == 0)
            record = f;
        else if (count == 1)
            date = f;
        else if (count == 2)
            time = f;
        if (count == ser1_field_)
            ser1 = f;
        if (count == ser2_field_)
            ser2 = f;
        ++count;
    };
    for (;;) {
        if (count == max_cuts) {
            // The rest of the row is one more field, cut to its first 99 characters.
            find_row_end(p);
            if (!row_end)
                return nullptr;
            keep(field{p, p + std::clamp<std::ptrdiff_t>(content_end - p, 0, max_rest_chars)});
            break;
        }
        const char* d = next_delimiter(p, end);
        if (d == end || *d == '\n') {
            find_row_end(d);
            if (!row_end)
                return nullptr;
            keep(field{p, std::max(p, content_end)});
            break;
        }
        keep(field{p, d});
        p = d + 1;
        if (count > last_needed_) {
            find_row_end(p);
            if (!row_end)
                return nullptr;
            break;
        }
    }
    point = evaluate(record, date, time, ser1, ser2, count, t, y1, y2);
    return row_end;
}

bool log_row_reader::evaluate(const field& record, const field& date, const field& time,
                              const field& ser1, const field& ser2, int count, double& t,
                              double& y1, double& y2) {
    if (count <= 3 || count <= ser1_field_ || !is_number_field(record.begin, record.end))
        return false;
    int days = 0;
    int seconds = 0;
    const char* tp = time.begin;
    if (date_days(date.begin, date.end, days) && read_time_seconds(tp, time.end, seconds) &&
        skip_blanks(tp, time.end) == time.end) {
        t = days + double(seconds) / seconds_per_day;
    } else {
        // Anything unusual takes the general rule on the joined text.
        t = str_to_time(QString::fromLatin1(date.begin, int(date.end - date.begin)) +
                        QLatin1Char(' ') +
                        QString::fromLatin1(time.begin, int(time.end - time.begin)));
    }
    if (!(t > 1))
        return false;
    y1 = read_value_field(ser1.begin, ser1.end);
    y2 = count > ser2_field_ ? read_value_field(ser2.begin, ser2.end) : 0.0;
    return true;
}
