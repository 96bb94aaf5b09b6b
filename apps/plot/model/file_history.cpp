/*
 * Keeps a poll history of a file's last-write times to tell when a rewritten file has settled.
 */
#include "file_history.h"

#include <QFileInfo>

bool file_settled(file_times& history, const QDateTime& modified) {
    for (int i = 6; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = modified;
    // Polls that see T1, T2, T2 give the history T2, T2, T1, which is true; a further T2 gives
    // false.
    return history[0] == history[1] && history[1] != history[2];
}

bool file_settled(const QString& file, file_times& history) {
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists())
        return false;
    return file_settled(history, info.lastModified());
}

void mark_read(const QString& file, file_times& history) {
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists())
        return;
    history.fill(info.lastModified());
}
