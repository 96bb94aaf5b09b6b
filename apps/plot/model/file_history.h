#pragma once

#include <QDateTime>
#include <QString>

#include <array>

// Last-write times of a watched file seen by the latest polls, newest first; all null at start.
// Only slots 0 to 6 are used.
using file_times = std::array<QDateTime, 11>;

// Enters a new last-write time into the history and tells whether the file has settled after a
// change: it was written between the poll before last and the last one, and not since. A file
// that keeps being written is reported once it has been quiet for one poll; a new file at the
// second poll that sees it. For the configuration and the variable list, which the recorder
// rewrites whole; the log only grows and is read at every change.
bool file_settled(file_times& history, const QDateTime& modified);

// The same with the file's last-write time from the file system. A missing file is never
// reported and leaves the history as it was.
bool file_settled(const QString& file, file_times& history);

// Marks the file's present last-write time as seen and read: it is reported again only after
// the next change. A missing file leaves the history as it was.
void mark_read(const QString& file, file_times& history);
