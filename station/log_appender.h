#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

// Appends bytes to an open file whole or not at all: every byte is written and flushed, or the
// file is cut back to the length it had before. False, with the system's reason (and whether
// the disk was full), when it could not. Open the file with QIODevice::Unbuffered so that
// nothing is left in Qt's buffer for a later, unchecked write.
bool append_whole(QFile& file, const QByteArray& bytes, QString* reason, bool* disk_full = nullptr);

// Appends records to log files in LOG/ so that each record is on disk whole or not at all.
// A record that can't be written (disk full, folder missing or read-only, a link that leads out
// of the folder tree) waits in memory, in order and with its own time stamp, and is appended
// before the next record once writing works again. Every failure episode is reported once, with
// the path and the system's reason, and once more when it ends.
//
// Not thread-safe: the core serialises its own cycle and the external writers around it.
class log_appender {
public:
    // Makes the (unopened) file object for a path; a test gives files that fail like a full disk.
    using file_maker = std::function<std::unique_ptr<QFile>(const QString& path)>;
    // The header line (with CR LF) for a record whose last column is `last`; asked for only when
    // a header is about to be written.
    using header_maker = std::function<QByteArray(int last)>;
    using reporter = std::function<void(const QString& line)>;

    struct record {
        QString name;       // the log file's name inside LOG/
        QByteArray line;    // the record line with its time stamp and CR LF
        int last = 0;       // the record's last column, for the header
        bool first = false; // the first record after a logging start: always after a header
    };

    log_appender(header_maker header, reporter report);

    void set_file_maker(file_maker maker);

    // Writes what is waiting and then this record. True when the record is on disk; false when
    // it waits.
    bool append(record r);
    // Writes what is waiting. True when nothing waits any more.
    bool write_waiting();

    int waiting() const { return int(waiting_.size()); }

    // At a stop, after a last try: the records still waiting go to a spool file beside their log
    // (LOG/<name>.waiting, the same lines), so that the end of the process loses none; the
    // console says how many, and when the spool can't be written either, that they are lost.
    void spool_waiting();
    // At a start, before anything else is written: the records of every spool file go into
    // their log first. A spool file is removed once its records are in the log; until then they
    // wait as any other.
    void take_spools();
    static QString spool_suffix() { return QStringLiteral(".waiting"); }
    // For the status line while records wait: "Log file error: disk full - 12 records waiting";
    // empty when nothing waits.
    QString status() const;

    // Memory the waiting records may take. At 1 s with a few dozen columns this holds days of
    // records, with 240 columns about half a day; beyond it the oldest are dropped (and said so)
    // so that a recorder left running on a full disk keeps the most recent data and its memory
    // stays bounded.
    static constexpr qint64 default_max_waiting_bytes = qint64(128) << 20;
    qint64 max_waiting_bytes = default_max_waiting_bytes;

private:
    // A record waiting, or the lines of a spool kept at an earlier stop: written as they are
    // (their headers included), the spool removed once they are in the log.
    struct waiting_record : record {
        QString spool;
        int spooled_records = 0;
    };
    struct failure {
        QString path;
        QString reason;       // for the console: the system's words
        QString short_reason; // for the status line: "disk full", "permission denied", ...
    };
    std::unique_ptr<QFile> open(const QString& name, failure& why);
    bool write_front(QFile& file, failure& why);
    void failed(const failure& why);
    void succeeded(const QString& path, int written);
    void drop_oldest();
    QByteArray bytes_of(const waiting_record& r);
    void spooled(const waiting_record& r);

    header_maker header_;
    reporter report_;
    file_maker make_file_;

    std::deque<waiting_record> waiting_;
    qint64 waiting_bytes_ = 0;
    bool in_episode_ = false; // a failure has been reported and not yet resolved
    bool dropping_reported_ = false;
    int lost_ = 0;         // records dropped in this episode
    QString short_reason_; // for the status line
};
