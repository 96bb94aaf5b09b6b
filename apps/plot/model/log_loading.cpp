// Reading new rows of the log file into the point store. The file is read in large blocks from
// read_position and only complete lines are taken: the recorder may be half way through writing the
// last one.

#include "chart_model.h"
#include "log_parser.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 block_size = 4 << 20;
constexpr int max_lines_per_read = 1000001;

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

} // namespace

chart_model::read_outcome chart_model::read_log_rows(QString* error) {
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
    const bool restarted =
        read_position > 0 && (file.size() < read_position || !followed_log.same_file(now));
    if (restarted)
        drop_points();
    followed_log = now;
    if (!file.seek(read_position)) {
        if (error)
            *error = file.errorString();
        return read_outcome::failed;
    }

    log_row_reader reader(field_index(0), field_index(1));
    // No larger than what there is to read; it grows if the file does meanwhile.
    read_buffer buffer(
        size_t(std::min(block_size, std::max<qint64>(file.size() - read_position, 0) + 1)));
    size_t kept = 0; // bytes of an unfinished line carried to the front of the buffer
    int lines_left = max_lines_per_read;
    bool any = false;
    bool reserved = false;
    while (lines_left > 0) {
        if (kept == buffer.size())
            buffer.grow(kept); // a line longer than the buffer
        const qint64 got = file.read(buffer.data() + kept, qint64(buffer.size() - kept));
        if (got <= 0)
            break;
        const char* const data = buffer.data();
        const char* const end = data + kept + size_t(got);
        const char* line = data;
        while (lines_left > 0) {
            bool point = false;
            double t = 0;
            double y1 = 0;
            double y2 = 0;
            const char* nl = reader.read_row(line, end, point, t, y1, y2);
            if (!nl)
                break;
            if (point)
                add_point(t, y1, y2);
            --lines_left;
            line = nl + 1;
        }
        // After the first block the rows still to come can be estimated: the arrays get room for
        // them at once.
        const qint64 consumed = line - data;
        if (!reserved && consumed > 0 && lines_left < max_lines_per_read) {
            const qint64 rows_seen = max_lines_per_read - lines_left;
            const qint64 bytes_left = std::max<qint64>(file.size() - file.pos(), 0) + (end - line);
            if (bytes_left > consumed)
                reserve_points(std::min<qint64>(
                    qint64(1.1 * double(bytes_left) / double(consumed) * double(rows_seen)) + 1000,
                    max_lines_per_read));
            reserved = true;
        }
        read_position += consumed;
        any = any || line != data;
        kept = size_t(end - line);
        std::memmove(buffer.data(), line, kept);
    }
    if (restarted)
        return read_outcome::restarted;
    return any ? read_outcome::read : read_outcome::nothing_to_read;
}
