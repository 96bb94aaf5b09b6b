#pragma once

#include <QByteArray>
#include <QList>

// The data logger at the far end of the line. Its records are numbered from `start`; `last` is
// the number its next record will get, so it holds start .. last-1, and it takes a new record
// every `interval_s` seconds. It answers the recorder's dialogue:
//   HELLO           -> HI THERE
//   STARTREC?       -> start, its oldest record's number
//   LASTREC?        -> last, the number of its next record
//   CLOCK_UTCS=<s>  -> (no answer; the logger sets its clock)
//   DOWNLD r n c    -> the records r .. r+n-1 that it holds, one line each, with the fields
//                      0 .. c: number, date and time, supply voltage (or date, time), values
// So the recorder's record number is the next record to fetch, and a count of last - record
// fetches everything. Its newest record was taken when the logger started, the others
// `interval_s` (or 60) seconds apart; the value of column j is 10 * (j - 2) plus
// (number mod 100) / 100, with two decimals, so a test can tell what a row must hold.
class remote_logger {
public:
    enum layouts {
        date_and_time_in_one = 0, // "12,2024-01-05 10:00:00,12.60,10.12,..."
        date_and_time_apart = 1   // "12,2024-01-05,10:00:00,10.12,..."
    };

    struct settings {
        int start = 0;
        int last = 24;
        int interval_s = 60; // a new record this often; 0: the records stay as they are
        int layout = date_and_time_in_one;
    };

    struct reply {
        QList<QByteArray> lines; // each without its line end
        bool records = false;    // the lines are record lines
    };

    remote_logger(const settings& s, qint64 now_ms);

    reply answer(const QByteArray& line, qint64 now_ms);

    // A logger that lost its memory: it starts again from record 0 and holds `records` of them.
    void reset(int records, qint64 now_ms);

    int first_record() const { return start_; }
    int last_record(qint64 now_ms) const;
    QByteArray record_line(int number, int columns) const;
    qint64 clock_set_to() const { return clock_utc_s_; }

private:
    int start_;
    int last_at_origin_;
    int interval_s_;
    int layout_;
    qint64 origin_ms_;       // when the logger took record last_at_origin_ - 1
    qint64 clock_utc_s_ = 0; // what CLOCK_UTCS= last said
};
