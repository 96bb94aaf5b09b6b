#pragma once

#include "xml_files.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What the import folder has taken from each file, so that every record of a file is logged
// exactly once whatever happens: files dropped in any order, files sent again with more lines,
// a restart in the middle of a file. Kept in Config/importjournal.xml, replaced in one step
// before every record is logged:
//   <!DOCTYPE ImportJournal>
//   <main>
//    <file path="/data/in/a.csv" size="4096" modified="1700000000000" head="1024"
//          hash="..." offset="2048" line="40" taken="1700000100"
//          next="2090" next_line="41" log="/home/x/ORVA50/LOG/a.csv" log_size="81234"/>
//   </main>
// offset and line: how far the file was read (the byte after the last line taken, and that
// line's number). next, next_line, log and log_size are present while a record is being logged:
// the record is in the log when the log has grown beyond log_size, and then the file was read
// to next.
struct journal_entry {
    QString path;
    qint64 size = 0;     // bytes, when it was last read
    qint64 modified = 0; // ms since 1970, when it was last read
    int head = 0;        // how many of its first bytes the hash covers
    QByteArray hash;     // of those bytes, hexadecimal
    qint64 offset = 0;
    int line = 0;
    qint64 taken = 0; // seconds since 1970, when it was last read
    // The record being logged, or next < 0.
    qint64 next = -1;
    int next_line = 0;
    QString log;
    qint64 log_size = 0;
};

// How much of a file's beginning identifies it: a file sent again with more lines keeps it.
constexpr int journal_head_bytes = 1024;
QByteArray head_hash(const QByteArray& head);

class import_journal {
public:
    static QString default_path();
    explicit import_journal(QString path = default_path());

    // Reads the file; a record left being logged is settled by the size of its log. False when
    // there is no journal yet (a folder tree from before it), or when it could not be read to
    // its end (what was read is kept).
    bool load();
    QString path() const { return path_; }

    const journal_entry* find(const QString& path) const;
    void put(const journal_entry& entry);
    // Entries of files no longer there that were last read before `before` (seconds since
    // 1970) are dropped: a journal of every file ever imported would only grow.
    void forget_gone(qint64 before);

    // Returns 0, or -1 (and `report` told why) when the file could not be written.
    int save(const line_report& report = {}) const;

    const QVector<journal_entry>& entries() const { return entries_; }

private:
    QString path_;
    QVector<journal_entry> entries_;
};

// What a file in the import folder needs, by what the journal says of it.
enum class import_need {
    nothing,  // read to its end already
    new_file, // not in the journal
    changed,  // its first bytes differ, or it is shorter than what was read: taken as new
    rest,     // there is more after where the reading stopped (grown, or stopped midway)
};
// `head`: the file's first bytes (up to journal_head_bytes), `size` its size now.
import_need need_of(const journal_entry* entry, const QByteArray& head, qint64 size);
