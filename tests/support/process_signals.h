#pragma once

#include <QByteArray>
#include <QFile>

#include <csignal>

// True once the process catches SIGTERM, that is once its entry point has set up its handler: a
// signal sent before would end it before it could stop cleanly.
inline bool catches_sigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true; // no such file system: nothing to wait for
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}
