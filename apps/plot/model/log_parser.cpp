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
#include <string_view>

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

// The first byte from p on that is one of Set; end when there is none. Fields are short (about
// ten bytes), so this is inline and looks at 16 bytes at a time where the processor allows.
template <char... Set> inline const char* find_byte(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Set)))), ...);
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && ((*p != Set) && ...))
        ++p;
    return p;
}

// The end of a field: a comma or a line end.
inline const char* next_delimiter(const char* p, const char* end) {
    return find_byte<',', '\n', '\r'>(p, end);
}

// A line end: LF, or CR (alone or before LF). A log whose lines end in CR alone must not be
// searched to its end for every line.
inline const char* next_line_end(const char* p, const char* end) {
    return find_byte<'\n', '\r'>(p, end);
}

// Where the line after the line end at p begins: CR LF is one line end.
inline const char* after_line_end(const char* p, const char* end) {
    if (p == end)
        return end;
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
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
    // No number ("", "abc", "nano"), "nan" or "inf" (any case, as printf writes them): no value,
    // a gap in the series.
    if (r.ec != std::errc() || !std::isfinite(v))
        return std::numeric_limits<double>::quiet_NaN();
    return v;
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

log_line log_row_reader::read(const char* begin, const char* end, bool count_fields) {
    log_line line;
    scan(begin, end, true, count_fields, line);
    return line;
}

const char* log_row_reader::read_line(const char* begin, const char* end, log_line& line,
                                      bool count_fields) {
    return scan(begin, end, false, count_fields, line);
}

const char* log_row_reader::scan(const char* begin, const char* end, bool line_ends_at_end,
                                 bool count_fields, log_line& line) {
    line = log_line{};
    // Fields are located up to the last one needed; then only the line's end is looked for,
    // unless the fields are counted. The fields of a line that is no record are always counted:
    // a header tells how many columns the log has.
    field record, date, time, ser1, ser2;
    int count = 0;
    bool counting = count_fields;
    bool numbered = false; // the first field is a number: a record, or no line of a log
    const char* p = begin;
    const char* text_end = nullptr; // where the line's text ends: its line end
    const auto keep = [&](const field& f) {
        if (count == 0) {
            record = f;
            numbered = is_number_field(f.begin, f.end);
            counting = counting || !numbered;
        } else if (count == 1) {
            date = f;
        } else if (count == 2) {
            time = f;
        }
        if (count == ser1_field_)
            ser1 = f;
        if (count == ser2_field_)
            ser2 = f;
        ++count;
    };
    for (;;) {
        if (count == max_cuts) {
            // The rest of the line is one more field, cut to its first 99 characters.
            text_end = next_line_end(p, end);
            if (text_end == end && !line_ends_at_end)
                return nullptr;
            keep(field{p, p + std::min<std::ptrdiff_t>(text_end - p, max_rest_chars)});
            line.fields = count;
            break;
        }
        const char* d = next_delimiter(p, end);
        if (d == end || *d != ',') {
            if (d == end && !line_ends_at_end)
                return nullptr;
            text_end = d;
            keep(field{p, d});
            line.fields = count;
            break;
        }
        keep(field{p, d});
        p = d + 1;
        if (!counting && count > last_needed_) {
            text_end = next_line_end(p, end);
            if (text_end == end && !line_ends_at_end)
                return nullptr;
            break;
        }
    }
    evaluate(record, numbered, date, time, ser1, ser2, count, line);
    return after_line_end(text_end, end);
}

void log_row_reader::evaluate(const field& record, bool numbered, const field& date,
                              const field& time, const field& ser1, const field& ser2, int count,
                              log_line& line) {
    const char* first = skip_blanks(record.begin, record.end);
    if (count == 1 && first == record.end) {
        line.kind = line_kind::blank;
        return;
    }
    if (!numbered) {
        const std::string_view name(first, size_t(record.end - first));
        line.kind = name.substr(0, name.find_last_not_of(' ') + 1) == "Record" ? line_kind::header
                                                                               : line_kind::other;
        return;
    }
    line.kind = line_kind::other;
    if (count < 3)
        return;
    int days = 0;
    int seconds = 0;
    const char* tp = time.begin;
    double t = 0;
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
        return;
    line.kind = line_kind::record;
    line.time = t;
    const double gap = std::numeric_limits<double>::quiet_NaN();
    line.value1 = count > ser1_field_ ? read_value_field(ser1.begin, ser1.end) : gap;
    line.value2 = count > ser2_field_ ? read_value_field(ser2.begin, ser2.end) : gap;
}
