#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

// A disk with room for a number of bytes, shared by every file made on it: a write beyond the
// room gets through partly and then fails with the system's "no space" reason, as on a full
// disk. Giving room back (`room = ...`) is freeing space.
struct budget_disk {
    static constexpr qint64 plenty = std::numeric_limits<qint64>::max();
    qint64 room = plenty;

    // A file maker for log_appender.
    auto maker() {
        return [this](const QString& path) -> std::unique_ptr<QFile> {
            return std::make_unique<file>(path, *this);
        };
    }

    class file : public QFile {
    public:
        file(const QString& path, budget_disk& disk)
            : QFile(path)
            , disk_(disk) {}

    protected:
        qint64 writeData(const char* data, qint64 len) override {
            const qint64 n = qMin(len, disk_.room);
            if (n <= 0) {
                setErrorString(QString::fromLocal8Bit(std::strerror(ENOSPC)));
                return -1;
            }
            const qint64 written = QFile::writeData(data, n);
            if (written > 0)
                disk_.room -= written;
            return written;
        }

    private:
        budget_disk& disk_;
    };
};
