#pragma once

#include <QByteArray>
#include <QDateTime>

class QFile;

// What tells the log file the viewer follows from another file put in its place under the same
// name (a new log started, a file copied over it): the file system's identity of the file (device
// and inode where the platform has them, else its creation time) and its first bytes. The first
// line alone would not do: every log of one configuration starts with the same header, so the
// first record after it is taken too.
struct log_identity {
    static constexpr int head_size = 1024;

    bool known = false;
    bool has_inode = false;
    quint64 device = 0;
    quint64 inode = 0;
    QDateTime created; // where there is no inode
    QByteArray head;   // the first bytes, up to head_size

    // The identity of an open file. Reads its first bytes; the file position is left anywhere.
    static log_identity of(QFile& file);

    // False when now is another file than this one was: another inode or creation time, or a
    // beginning that differs from what was seen of it before (the file grows only at its end).
    bool same_file(const log_identity& now) const;
};
