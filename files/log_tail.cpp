#include "log_tail.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Far more than the longest record line (240 columns of at most a few dozen characters).
constexpr qint64 tail_bytes = 64 * 1024;

// The record number a whole log line starts with: digits, then a comma. -1 for any other line
// (the header, a line of garbage).
int record_number(const QByteArray& line) {
    const int comma = line.indexOf(',');
    if (comma <= 0)
        return -1;
    bool ok = false;
    const int n = line.left(comma).toInt(&ok);
    return ok && n >= 0 && line.at(0) != '+' ? n : -1;
}

} // namespace

log_tail read_log_tail(const QString& path) {
    log_tail tail;
    QFile file(path);
    tail.exists = QFileInfo::exists(path);
    if (!file.open(QIODevice::ReadOnly))
        return tail;
    const qint64 size = file.size();
    tail.empty = size == 0;
    const qint64 from = qMax<qint64>(0, size - tail_bytes);
    file.seek(from);
    QByteArray text = file.readAll();
    if (from > 0) // the first line read is the end of a longer one
        text.remove(0, text.indexOf('\n') + 1);

    while (!text.isEmpty() && text.endsWith('\0')) {
        text.chop(1);
        ++tail.trailing_zeros;
    }
    tail.ends_mid_line = !text.isEmpty() && !text.endsWith('\n');
    // Only lines that ended are records: the cut one may have lost its values.
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last line end: empty, or the cut line
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const int n = record_number(lines.at(i));
        if (n >= 0) {
            tail.last_record = n;
            break;
        }
    }
    return tail;
}

bool mend_log_end(const QString& path, const log_tail& tail, QString* reason) {
    if (tail.trailing_zeros == 0 && !tail.ends_mid_line)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    const qint64 end = file.size() - tail.trailing_zeros;
    bool ok = file.resize(end);
    if (ok && tail.ends_mid_line)
        ok = file.seek(end) && file.write("\r\n") == 2 && file.flush();
    if (!ok && reason)
        *reason = file.errorString();
    return ok;
}
