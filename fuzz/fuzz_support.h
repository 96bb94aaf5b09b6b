#pragma once

// What the fuzz targets share: the input as bytes, a scratch folder of the run's own, and a
// failed check that the fuzzer reports like a crash (with the input that caused it).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline QByteArray fuzz_bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Made once; every input empties what it uses in it.
inline QString fuzz_scratch() {
    static QTemporaryDir dir;
    return dir.path();
}

inline bool fuzz_write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline void fuzz_empty_folder(const QString& path) {
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
