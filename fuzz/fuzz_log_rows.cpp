// The chart viewer's reading of a log file: rows a recorder wrote, or whatever else was saved
// under the log's name. Checked: a line read alone gives what it gave within the buffer; the
// file read in one go, in small shares, and while it grows (first half, then the rest) gives the
// same points.

#include "chart_model.h"
#include "fuzz_support.h"
#include "log_parser.h"

#include <cmath>

namespace {

bool same_value(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool same_line(const log_line& a, const log_line& b) {
    return a.kind == b.kind && same_value(a.time, b.time) && same_value(a.value1, b.value1) &&
           same_value(a.value2, b.value2) && a.fields == b.fields;
}

// Every complete line of the buffer, for a pair of series fields.
void read_lines(const QByteArray& bytes, int ser1, int ser2) {
    log_row_reader within(ser1, ser2);
    log_row_reader alone(ser1, ser2);
    const char* const end = bytes.constData() + bytes.size();
    const char* p = bytes.constData();
    bool count = false;
    log_line line;
    while (const char* next = within.read_line(p, end, line, count)) {
        FUZZ_CHECK(next > p && next <= end);
        const char* text_end = p;
        while (text_end < next && *text_end != '\r' && *text_end != '\n')
            ++text_end;
        FUZZ_CHECK(same_line(line, alone.read(p, text_end, count)));
        p = next;
        count = !count;
    }
    alone.read(p, end, true); // the unfinished last line, as a line
}

struct points {
    std::vector<double> times, first, second;
    qint64 records = 0;
};

points points_of(const chart_model& model) {
    points p;
    for (int i = 0; i < model.point_count; ++i) {
        p.times.push_back(model.times[size_t(i)]);
        p.first.push_back(model.values[0][size_t(i)]);
        p.second.push_back(model.values[1][size_t(i)]);
    }
    p.records = model.contents.records;
    // What the chart asks of the points.
    if (model.point_count > 0) {
        const auto [k0, k1] = model.index_range(p.times.front() - 1, p.times.back() + 1);
        FUZZ_CHECK(k0 >= 0 && k1 < model.point_count);
        model.values_in_view(0, p.times.front(), p.times.back());
        model.values_in_view(1, -1e9, 1e9);
    }
    return p;
}

bool same_points(const points& a, const points& b) {
    if (a.records != b.records || a.times.size() != b.times.size())
        return false;
    for (size_t i = 0; i < a.times.size(); ++i)
        if (!same_value(a.times[i], b.times[i]) || !same_value(a.first[i], b.first[i]) ||
            !same_value(a.second[i], b.second[i]))
            return false;
    return true;
}

chart_model model_of(const QString& path) {
    chart_model model;
    model.init_defaults();
    model.column = {4, 6};
    model.log_path = path;
    return model;
}

// Reads until the model has read all there is; false when it stops making progress.
bool read_all(chart_model& model, qint64 share) {
    for (int reads = 0; reads < 100000; ++reads) {
        if (model.read_log_rows(nullptr, share) == chart_model::read_outcome::failed)
            return false;
        if (!model.more_to_read)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz_bytes(data, size);
    read_lines(bytes, 3, 5);
    read_lines(bytes, 0, 258);

    const QString path = fuzz_scratch() + QStringLiteral("/log.csv");
    FUZZ_CHECK(fuzz_write(path, bytes));
    chart_model whole = model_of(path);
    FUZZ_CHECK(read_all(whole, std::numeric_limits<qint64>::max()));
    const points expected = points_of(whole);
    chart_model shares = model_of(path);
    FUZZ_CHECK(read_all(shares, 61));
    FUZZ_CHECK(same_points(expected, points_of(shares)));

    // Growing: a file with no text in its first bytes is not read at all, but one that was
    // read goes on being read; only text is compared.
    if (bytes.contains('\0'))
        return 0;
    const int half = bytes.size() / 2;
    FUZZ_CHECK(fuzz_write(path, bytes.left(half)));
    chart_model growing = model_of(path);
    FUZZ_CHECK(read_all(growing, std::numeric_limits<qint64>::max()));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::Append) &&
                   file.write(bytes.mid(half)) == qint64(size) - half);
    }
    FUZZ_CHECK(read_all(growing, std::numeric_limits<qint64>::max()));
    FUZZ_CHECK(same_points(expected, points_of(growing)));
    return 0;
}
