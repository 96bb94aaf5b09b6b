/*
 * Implements the far-end logger's answers and builds the record lines it sends. The newest record
 * number is never stored: it is computed from the time passed in, growing by one every interval_s_
 * seconds after origin_ms_. Record timestamps are placed forward and backward from that same
 * origin. answer handles one trimmed line and returns its reply lines. reset moves both the range
 * and the origin, so later answers describe a fresh logger.
 */
#include "remote_logger.h"

#include <QDateTime>

namespace {

// Used only when the interval is 0, so that the records still get distinct, evenly spaced times.
constexpr int timestamp_spacing_s = 60; // between records that do not grow
constexpr int max_columns = 255;

// For example, record 124 in column 5 gives 10 × 3 + 24 / 100 = 30.24. Column 2 gives 0.24, and
// column 1 would go negative, but callers only ask for columns from 3 up.
QByteArray value_text(int record, int column) {
    const double value = 10.0 * (column - 2) + (record % 100) / 100.0;
    return QByteArray::number(value, 'f', 2);
}

} // namespace

remote_logger::remote_logger(const settings& s, qint64 now_ms)
    : start_(s.start)
    , last_at_origin_(s.last)
    , interval_s_(s.interval_s)
    , layout_(s.layout)
    , origin_ms_(now_ms) {}

void remote_logger::reset(int records, qint64 now_ms) {
    start_ = 0;
    last_at_origin_ = records;
    origin_ms_ = now_ms;
}

int remote_logger::last_record(qint64 now_ms) const {
    // The integer division floors. With an interval of 60 s, 59.9 s after the origin still gives
    // last_at_origin_, and 60 s gives one more.
    if (interval_s_ <= 0 || now_ms <= origin_ms_)
        return last_at_origin_;
    return last_at_origin_ + static_cast<int>((now_ms - origin_ms_) / (interval_s_ * 1000LL));
}

QByteArray remote_logger::record_line(int number, int columns) const {
    // Record last_at_origin_ - 1 is stamped exactly origin_ms_, and each number away from it
    // shifts by one spacing. With last 24 and interval 60, record 20 lies 4 minutes before the
    // origin.
    const qint64 spacing_s = interval_s_ > 0 ? interval_s_ : timestamp_spacing_s;
    const QDateTime taken = QDateTime::fromMSecsSinceEpoch(
        origin_ms_ + (number - (last_at_origin_ - 1)) * spacing_s * 1000LL, Qt::UTC);
    const QByteArray date = taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    const QByteArray time = taken.toString(QStringLiteral("hh:mm:ss")).toLatin1();
    QByteArray line = QByteArray::number(number);
    // Asking for 0 columns yields the record number alone.
    if (columns >= 1)
        line += ',' + (layout_ == date_and_time_apart ? date : date + ' ' + time);
    // In the one-field layout, field 2 is a fixed supply-voltage text; in the apart layout it is
    // the time.
    if (columns >= 2)
        line += ',' + (layout_ == date_and_time_apart ? time : QByteArray("12.60"));
    for (int column = 3; column <= columns; ++column)
        line += ',' + value_text(number, column);
    return line;
}

remote_logger::reply remote_logger::answer(const QByteArray& text, qint64 now_ms) {
    reply r;
    const QByteArray line = text.trimmed();
    if (line == "HELLO") {
        r.lines << "HI THERE";
    } else if (line == "STARTREC?") {
        r.lines << QByteArray::number(start_);
    } else if (line == "LASTREC?") {
        r.lines << QByteArray::number(last_record(now_ms));
    } else if (line.startsWith("CLOCK_UTCS=")) {
        // toLongLong returns 0 for text that is not a number, so a malformed value sets the clock
        // to 0.
        clock_utc_s_ = line.mid(11).toLongLong();
    } else if (line.startsWith("DOWNLD ")) {
        const QList<QByteArray> words = line.simplified().split(' ');
        bool ok[3] = {false, false, false};
        const int from = words.value(1).toInt(&ok[0]);
        const int count = words.value(2).toInt(&ok[1]);
        const int columns = words.value(3).toInt(&ok[2]);
        // Exactly four words are required, and columns must be 0 to max_columns. A negative from
        // or count is still accepted.
        if (words.size() != 4 || !ok[0] || !ok[1] || !ok[2] || columns < 0 ||
            columns > max_columns) {
            r.lines << "ERROR";
            return r;
        }
        r.records = true;
        const int last = last_record(now_ms);
        // Starts at whichever is later, from or start_, and stops before both from + count and the
        // current last. With start 10 and last 24, "DOWNLD 5 30 5" returns records 10 to 23. A
        // count of 0 returns no lines, but records is still true.
        for (int number = qMax(from, start_); number < from + count && number < last; ++number)
            r.lines << record_line(number, columns);
    } else {
        r.lines << "ERROR";
    }
    return r;
}
