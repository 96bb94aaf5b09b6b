#pragma once

#include <QByteArray>
#include <QString>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

// A real, small file system (tmpfs) mounted on a folder for the life of the object, to see
// what a full disk does. Mounting needs root (and a system that allows it): check ok() and
// skip the test with why_not() otherwise.
class small_disk {
public:
    small_disk(const QString& folder, qint64 bytes)
        : folder_(folder.toLocal8Bit()) {
#ifdef Q_OS_LINUX
        if (geteuid() != 0) {
            why_not_ = QStringLiteral("mounting a small file system needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) != 0) {
            why_not_ = QStringLiteral("mount: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
#else
        Q_UNUSED(bytes)
        why_not_ = QStringLiteral("small file systems are made on Linux only");
#endif
    }
    ~small_disk() {
#ifdef Q_OS_LINUX
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
#endif
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    bool ok() const {
        return mounted_;
    }
    QString why_not() const {
        return why_not_;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
    QString why_not_;
};
