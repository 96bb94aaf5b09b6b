#pragma once

#include <QFile>
#include <QString>

// Readable and writable by its owner, and nothing at all for anyone else.
inline bool private_to_owner(const QString& path) {
    const QFile::Permissions p = QFile::permissions(path);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (p & others) == 0 && (p & QFile::ReadOwner) && (p & QFile::WriteOwner);
}
