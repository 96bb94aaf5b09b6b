// Reading new rows of the log file into the point store. The file is read in large blocks from
// read_position and only complete lines are taken: the recorder may be half way through writing
// the last one. A read stops after a bounded number of bytes, so that a window stays responsive
// while a big log is read; the next read goes on from there.

#include "chart_model.h"
#include "log_parser.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 block_size = 4 << 20;
// A line longer than this is no row of a log (a file with no line ends at all, say): it is
// skipped rather than held in memory whole.
constexpr size_t longest_line = 1 << 20;

// Bytes that are not zero-filled first: filling 4 MB at every poll would cost more than reading
// the one new row.
class read_buffer {
public:
    explicit read_buffer(size_t size)
        : bytes_(new char[size])
        , size_(size) {}
    char* data() { return bytes_.get(); }
    size_t size() const { return size_; }
    // Twice the size, keeping the first `keep` bytes.
    void grow(size_t keep) {
        std::unique_ptr<char[]> bigger(new char[size_ * 2]);
        std::memcpy(bigger.get(), bytes_.get(), keep);
        bytes_ = std::move(bigger);
        size_ *= 2;
    }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// What the first bytes of a file say about its text: UTF-16 has a byte-order mark or a zero
// byte in every other place; other zero bytes are no text at all.
chart_model::log_text text_of(const QByteArray& head) {
    if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff"))
        return chart_model::log_text::utf16;
    const int zeros = int(head.count('\0'));
    if (zeros == 0)
        return chart_model::log_text::readable;
    int odd = 0;
    for (int i = 1; i < head.size(); i += 2)
        odd += head.at(i) == '\0' ? 1 : 0;
    int even = zeros - odd;
    const int pairs = head.size() / 2;
    return pairs > 0 && (odd == pairs || even == pairs) ? chart_model::log_text::utf16
                                                        : chart_model::log_text::binary;
}

} // namespace

bool chart_model::log_changed() const {
    if (log_path.isEmpty())
        return false;
    const QFileInfo info(log_path);
    if (!info.exists())
        return false;
    return info.size() != seen_log_size || info.lastModified() != seen_log_modified;
}

int chart_model::read_percent() const {
    return seen_log_size > 0 ? int(std::min<qint64>(100, read_position * 100 / seen_log_size)) : 0;
}

chart_model::read_outcome chart_model::read_log_rows(QString* error, qint64 max_bytes) {
    more_to_read = false;
    if (log_path.isEmpty())
        return read_outcome::nothing_to_read;
    QFile file(log_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return read_outcome::failed;
    }
    // Another file under the log's name (a new log, a copy put in its place) is read from its
    // start, also when it is longer than what was read of the old one.
    const log_identity now = log_identity::of(file);
    const qint64 size = file.size();
    const bool restarted =
        read_position > 0 && (size < read_position || !followed_log.same_file(now));
    if (restarted)
        drop_points();
    followed_log = now;
    seen_log_size = size;
    seen_log_modified = QFileInfo(file).lastModified();
    if (read_position == 0) {
        contents.text = text_of(now.head);
        if (contents.text != log_text::readable)
            return restarted ? read_outcome::restarted : read_outcome::nothing_to_read;
    }
    if (!file.seek(read_position)) {
        if (error)
            *error = file.errorString();
        return read_outcome::failed;
    }

    log_row_reader reader(field_index(0), field_index(1));
    // No larger than what there is to read; it grows if the file does meanwhile.
    read_buffer buffer(size_t(std::min(block_size, std::max<qint64>(size - read_position, 0) + 1)));
    size_t kept = 0; // bytes of an unfinished line carried to the front of the buffer
    qint64 budget = max_bytes;
    bool any = false;
    // The fields of the first record of a read and of the first after each header are counted:
    // the rows between are as wide.
    bool count_next = true;
    // The share of bytes ends at a line; a line longer than the share is read whole all the same.
    bool progressed = false;
    while (budget > 0 || !progressed) {
        if (kept == buffer.size()) {
            if (kept >= longest_line) {
                // No line end in sight: the line is skipped up to its end.
                read_position += qint64(kept);
                budget -= qint64(kept);
                kept = 0;
                skipping_line = true;
            } else {
                buffer.grow(kept);
            }
        }
        const qint64 space = qint64(buffer.size() - kept);
        const qint64 got =
            file.read(buffer.data() + kept, budget > 0 ? std::min(space, budget) : space);
        if (got <= 0)
            break;
        const char* const data = buffer.data();
        const char* const end = data + kept + size_t(got);
        const char* line = data;
        if (skipping_line) {
            const char* cr = static_cast<const char*>(std::memchr(line, '\r', size_t(end - line)));
            const char* lf = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
            const char* stop = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
            if (stop) {
                ++contents.other_lines;
                skipping_line = false;
                line = stop + 1;
            } else {
                line = end;
            }
        }
        log_line row;
        while (!skipping_line) {
            const char* next = reader.read_line(line, end, row, count_next);
            if (!next)
                break;
            switch (row.kind) {
            case line_kind::record:
                add_point(row.time, row.value1, row.value2);
                ++contents.records;
                if (row.fields >= 0)
                    count_next = false;
                break;
            case line_kind::header:
                count_next = true;
                break;
            case line_kind::other:
                ++contents.other_lines;
                break;
            case line_kind::blank:
                break;
            }
            if (row.fields >= 0) {
                // A header ends in a comma: its last, empty field names no column.
                const int columns = row.kind == line_kind::header ? row.fields - 1 : row.fields;
                contents.columns = std::max(contents.columns, columns);
            }
            line = next;
        }
        // After the first block the rows still to come can be estimated: the arrays get room for
        // them at once.
        const qint64 consumed = line - data;
        const qint64 bytes_left = std::max<qint64>(size - read_position - consumed, 0);
        if (consumed > 0 && point_count > 0 && bytes_left > consumed) {
            const double rows_per_byte =
                double(contents.records) / double(read_position + consumed);
            const qint64 expected = point_count + qint64(rows_per_byte * double(bytes_left));
            if (expected > qint64(times.capacity()))
                reserve_points(qint64(double(expected - point_count) * 1.1) + 1000);
        }
        read_position += consumed;
        budget -= consumed;
        any = any || line != data;
        progressed = progressed || line != data;
        kept = size_t(end - line);
        std::memmove(buffer.data(), line, kept);
    }
    more_to_read = budget <= 0 && read_position < file.size();
    if (restarted)
        return read_outcome::restarted;
    return any ? read_outcome::read : read_outcome::nothing_to_read;
}
