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
                received_ += socket_->readAll();
        } while (t.elapsed() < wait_ms);
        received_ += socket_->readAll();
        return received_;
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
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
};
