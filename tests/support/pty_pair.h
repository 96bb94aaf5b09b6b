#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal whose slave side stands in for a serial port: the test holds the master
// and links <base>/dev/COMn to the slave, as a user links a real adapter.
class pty_pair {
public:
    pty_pair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        slave_name_ = QString::fromLocal8Bit(::ptsname(master_));
        struct termios t;
        ::tcgetattr(master_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    ~pty_pair() {
        if (!link_.isEmpty())
            QFile::remove(link_);
        if (master_ >= 0)
            ::close(master_);
    }
    bool valid() const { return master_ >= 0 && !slave_name_.isEmpty(); }
    QString slave_name() const { return slave_name_; }

    bool link_as(const QString& path) {
        link_ = path;
        return QFile::link(slave_name_, path);
    }

    // Bytes the other side wrote, collected until `quiet_ms` pass without any.
    QByteArray read(int wait_ms = 500, int quiet_ms = 50) {
        QByteArray data;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < wait_ms) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, data.isEmpty() ? 10 : quiet_ms) <= 0) {
                if (!data.isEmpty())
                    break;
                continue;
            }
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            data.append(buf, int(n));
        }
        return data;
    }
    // Whatever the other side has written by now, without waiting.
    QByteArray take() {
        QByteArray data;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                return data;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                return data;
            data.append(buf, int(n));
        }
    }
    void write(const QByteArray& bytes) {
        QCOMPARE(::write(master_, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

private:
    int master_ = -1;
    QString slave_name_;
    QString link_;
};
