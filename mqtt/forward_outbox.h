#pragma once

#include "core_clock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

// How much the outbox keeps before it drops the oldest records: 30 days of records at one a
// minute, and at most 256 MB however large the records are.
struct outbox_limits {
    int max_records = 30 * 24 * 60;
    qint64 max_bytes = 256LL * 1024 * 1024;
};

// The records waiting for the office, on disk in two append-only journals:
//   records.log  one line per record:  <seq> <station> <message JSON>\n
//   acked.log    one line per record the office acknowledged (or the bound dropped): <seq>\n
// A record stays until the collector says it has it (the broker's acknowledgement only paces
// the sending), so a broker that loses its queue loses nothing. Its number goes with it to the
// office, which acknowledges the highest number it holds without a gap: numbers only grow, also
// across an empty outbox (acked.log then keeps the last one). The station "*" stands for the
// station named when the record is sent (records queued while the settings were unusable).
// Why this shape: an append never rewrites what is already on disk, so a crash (kill -9, power
// loss) can only leave an unfinished last line, which reopening recognises (no line end, or no
// JSON object) and cuts off. Acknowledgements are a second journal rather than edits of the
// first for the same reason. Sequence numbers are never reused while a journal mentions them.
// Records are synced to the disk by flush(), which the forwarding thread calls every turn (at
// most every 100 ms, so that a burst is synced in groups): an append costs the logging thread no
// disk wait. Acknowledgements are not synced: one lost in a power cut only sends its record
// again, and the collector drops the copy. When every record is acknowledged both files are
// emptied; when the acknowledged part outweighs the waiting part (and is over 1 MB) the records
// file is rewritten with the waiting records.
//
// Thread-safe: records are appended by the threads that write the log, read and acknowledged
// by the forwarding thread.
class forward_outbox {
public:
    struct entry {
        qint64 seq = 0;
        QByteArray station;
        QByteArray message;
    };

    forward_outbox(const QString& folder, outbox_limits limits,
                   std::function<void(const QString&)> print, core_clock& clock = default_clock());
    ~forward_outbox();

    // Opens (creating the folder) and reads the journals, cutting off an unfinished last line.
    bool open();
    bool is_open() const;

    // Queues a record; drops the oldest when the outbox is full. False when it could not be
    // written (reported on the console).
    bool append(const QByteArray& station, const QByteArray& message);
    int length() const;

    // The first waiting record after seq (0: the first of all). False when there is none.
    bool next_after(qint64 seq, entry* out);
    // The office has it; false for unknown or repeated numbers.
    bool mark_delivered(qint64 seq);
    // The office has every record up to seq; returns how many left the outbox.
    int mark_delivered_through(qint64 seq);
    // The oldest waiting number (the number the next record gets while none waits): every
    // record before it was delivered or dropped.
    qint64 first_waiting() const;
    qint64 next_seq() const;
    // The office holds numbers of an earlier outbox (this one was deleted): the waiting records
    // are numbered again after floor, so that its acknowledgements can't cover them.
    void renumber_after(qint64 floor);
    // Syncs the records appended since the last flush, writes the acknowledgements and
    // reclaims space.
    void flush();
    // Reports drops not yet reported and what still waits; the forwarder calls it at stop.
    void report_at_stop();

    static QString records_file_name() { return QStringLiteral("records.log"); }
    static QString acked_file_name() { return QStringLiteral("acked.log"); }

private:
    struct span {
        qint64 offset;
        int length;
    };
    bool open_locked();
    void read_acked(std::vector<qint64>* acked);
    void read_records();
    void drop_oldest_locked(qint64 incoming_bytes);
    void report_drops_locked(bool now_anyway = false);
    void keep_only_last_number_locked();
    void write_acks_locked();
    void compact_locked();
    bool rewrite_locked(qint64 first_seq);
    bool read_line_locked(const span& s, QByteArray* line);
    void report_error_locked(const QString& text);

    const QString folder_;
    const outbox_limits limits_;
    const std::function<void(const QString&)> print_;
    core_clock& clock_;

    mutable std::mutex mutex_;
    QFile records_;
    QFile acked_;
    std::map<qint64, span> pending_;
    qint64 next_seq_ = 1;
    qint64 live_bytes_ = 0; // bytes of the waiting records' lines
    qint64 file_bytes_ = 0; // size of records.log
    bool unsynced_ = false;
    qint64 last_sync_ms_ = 0;
    std::vector<qint64> acks_to_write_;
    qint64 dropped_unreported_ = 0;
    qint64 dropped_total_ = 0;
    qint64 last_drop_report_ms_ = 0;
    QString last_error_;
};
