/*
 * Keeps, for each imported file, how far it was read and what identifies it, loaded from and saved
 * to an XML document of file elements. load rebuilds the entries from their attributes, bounding
 * numbers out of range and settling a record left half logged by the size of its log now. put
 * replaces by path, so entries stay unique and a path repeated in the file keeps its last element.
 * save writes every entry back, and need_of compares an entry with a file's first bytes and size
 * now to choose how much of it to read.
 */
#include "import_journal.h"

#include "folders.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>

namespace {

// A missing or non-numeric attribute gives `fallback`: "next" absent reads as -1, no record
// pending.
qint64 number(const QXmlStreamAttributes& a, const char* name, qint64 fallback = 0) {
    bool ok = false;
    const qint64 n = attribute(a, name).toLongLong(&ok);
    return ok ? n : fallback;
}

// The record being logged when the recorder went down is in the log exactly when the log grew
// past the size it had before; a log that can't be seen now has not got it either.
void settle_pending(journal_entry& e) {
    if (e.next < 0)
        return;
    const QFileInfo log(e.log);
    // Example: log_size 81234 was saved and the log is 81300 bytes now, so the record is in:
    // offset moves to next (2090) and line to next_line (41). At 81234 bytes or with no log,
    // offset stays 2048 and that record is read again.
    if (log.exists() && log.size() > e.log_size) {
        e.offset = e.next;
        e.line = e.next_line;
    }
    // Cleared either way, so every entry load puts has next < 0.
    e.next = -1;
    e.log.clear();
}

} // namespace

// 40 lowercase hexadecimal characters of the SHA-1 of `head`.
QByteArray head_hash(const QByteArray& head) {
    return QCryptographicHash::hash(head, QCryptographicHash::Sha1).toHex();
}

QString import_journal::default_path() {
    return folder_path(QStringLiteral("importjournal.xml"), config_folder);
}

import_journal::import_journal(QString path)
    : path_(std::move(path)) {}

// Cleared first: when the journal file is not there, the entries are left empty.
bool import_journal::load() {
    entries_.clear();
    if (!QFileInfo::exists(path_))
        return false;
    return read_start_elements(path_, [this](const QString& name, const QXmlStreamAttributes& a) {
        // Other elements, and file elements without a path, are passed over.
        if (name != QLatin1String("file") || attribute(a, "path").isEmpty())
            return;
        journal_entry e;
        e.path = attribute(a, "path");
        e.size = number(a, "size");
        e.modified = number(a, "modified");
        // A head above journal_head_bytes is cut to it (5000 becomes 1024), so need_of never wants
        // more first bytes than the importer reads; negative offset and line become 0.
        e.head = int(qBound<qint64>(0, number(a, "head"), journal_head_bytes));
        e.hash = attribute(a, "hash").toLatin1();
        e.offset = qMax<qint64>(0, number(a, "offset"));
        e.line = int(qMax<qint64>(0, number(a, "line")));
        e.taken = number(a, "taken");
        e.next = number(a, "next", -1);
        e.next_line = int(number(a, "next_line"));
        e.log = attribute(a, "log");
        e.log_size = number(a, "log_size");
        settle_pending(e);
        put(e);
    });
}

const journal_entry* import_journal::find(const QString& path) const {
    for (const journal_entry& e : entries_)
        if (e.path == path)
            return &e;
    return nullptr;
}

void import_journal::put(const journal_entry& entry) {
    for (journal_entry& e : entries_) {
        if (e.path == entry.path) {
            e = entry;
            return;
        }
    }
    entries_.append(entry);
}

// An entry goes only when all three hold: last read before `before`, no record pending, and its
// file gone now.
void import_journal::forget_gone(qint64 before) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [before](const journal_entry& e) {
                                      return e.taken < before && e.next < 0 &&
                                             !QFileInfo::exists(e.path);
                                  }),
                   entries_.end());
}

int import_journal::save(const line_report& report) const {
    QDomDocument document = new_document(QStringLiteral("ImportJournal"), QStringLiteral("main"));
    for (const journal_entry& e : entries_) {
        QDomElement file = document.createElement(QStringLiteral("file"));
        file.setAttribute(QStringLiteral("path"), e.path);
        file.setAttribute(QStringLiteral("size"), e.size);
        file.setAttribute(QStringLiteral("modified"), e.modified);
        file.setAttribute(QStringLiteral("head"), e.head);
        file.setAttribute(QStringLiteral("hash"), QString::fromLatin1(e.hash));
        file.setAttribute(QStringLiteral("offset"), e.offset);
        file.setAttribute(QStringLiteral("line"), e.line);
        file.setAttribute(QStringLiteral("taken"), e.taken);
        if (e.next >= 0) {
            file.setAttribute(QStringLiteral("next"), e.next);
            file.setAttribute(QStringLiteral("next_line"), e.next_line);
            file.setAttribute(QStringLiteral("log"), e.log);
            file.setAttribute(QStringLiteral("log_size"), e.log_size);
        }
        document.documentElement().appendChild(file);
    }
    return write_document(path_, document, report);
}

// Example: an entry with head 1024 and offset 2048, and a file whose first 1024 bytes hash the
// same: 3000 bytes gives rest, 2048 gives nothing, 1500 gives changed. Fewer first bytes than
// entry->head is changed too.
import_need need_of(const journal_entry* entry, const QByteArray& head, qint64 size) {
    if (!entry)
        return import_need::new_file;
    if (head.size() < entry->head || head_hash(head.left(entry->head)) != entry->hash ||
        size < entry->offset)
        return import_need::changed;
    return size > entry->offset ? import_need::rest : import_need::nothing;
}
