/*
 * Identifies the open log file by its device and inode, or else its birth time, together with its
 * first bytes.
 */
#include "log_identity.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

log_identity log_identity::of(QFile& file) {
    log_identity id;
    id.known = true;
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (file.handle() >= 0 && fstat(file.handle(), &st) == 0) {
        id.has_inode = true;
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
    }
#endif
    if (!id.has_inode)
        id.created = QFileInfo(file).fileTime(QFileDevice::FileBirthTime);
    if (file.seek(0))
        id.head = file.read(head_size);
    return id;
}

bool log_identity::same_file(const log_identity& now) const {
    // An identity that was never taken, as before the first read, counts as the same file.
    if (!known || !now.known)
        return true;
    if (has_inode && now.has_inode && (device != now.device || inode != now.inode))
        return false;
    if (created.isValid() && now.created.isValid() && created != now.created)
        return false;
    const int common = std::min(head.size(), now.head.size());
    // Only the shorter head is compared, so a file that has grown still matches.
    return head.left(common) == now.head.left(common);
}
