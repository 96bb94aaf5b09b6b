#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

// The far end of the core's TCP link, played by the test on its own thread without an event
// loop: accept, read what the core sent, answer. Pairs with driving the core by hand.
class loopback_peer {
public:
    loopback_peer() { QVERIFY(server_.listen(QHostAddress::LocalHost, 0)); }

    QString port_text() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    bool connected() const {
        return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
    }

    // Takes a pending connection, if any.
    bool accept(int wait_ms = 2000) {
        if (!server_.hasPendingConnections())
            server_.waitForNewConnection(wait_ms);
        if (!server_.hasPendingConnections())
            return false;
        socket_.reset(server_.nextPendingConnection());
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }

    // Everything the core has sent so far (waits briefly for it to arrive).
    QByteArray received(int wait_ms = 0) {
        if (!socket_)
            accept(0);
        if (!socket_)
            return received_;
        QElapsedTimer t;
        t.start();
        do {
            if (socket_->waitForReadyRead(wait_ms > 0 ? 10 : 0))
                take_from_socket();
        } while (t.elapsed() < wait_ms);
        take_from_socket();
        return received_;
    }
    // Waits (in real time, up to wait_ms) until `total` bytes have come in since the start.
    bool wait_for_total(quint64 total, int wait_ms = 10000) {
        if (!socket_)
            accept(0);
        QElapsedTimer t;
        t.start();
        while (total_ < total && socket_ && t.elapsed() < wait_ms) {
            socket_->waitForReadyRead(10);
            take_from_socket();
        }
        return total_ >= total;
    }
    QByteArray take_received(int wait_ms = 0) {
        received(wait_ms);
        QByteArray all = received_;
        received_.clear();
        return all;
    }

    void send(const QByteArray& bytes) {
        if (!socket_)
            accept();
        QVERIFY(socket_);
        socket_->write(bytes);
        QVERIFY(socket_->waitForBytesWritten(2000));
    }

    void drop() { socket_.reset(); }

private:
    void take_from_socket() {
        const QByteArray bytes = socket_->readAll();
        total_ += quint64(bytes.size());
        received_ += bytes;
    }

    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
    quint64 total_ = 0;
};
