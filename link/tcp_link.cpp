#include "tcp_link.h"

#include <QTcpSocket>

tcp_link::tcp_link() = default;
tcp_link::~tcp_link() = default;

void tcp_link::connect_to(const QString& host, quint16 port, int timeout_ms) {
    if (!socket_)
        socket_ = std::make_unique<QTcpSocket>();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        return;
    socket_->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket_->waitForConnected(timeout_ms)) {
        socket_->abort();
        return;
    }
    // Commands are a few bytes each and the bus timing matters: without this a command can sit
    // in the send queue until the converter acknowledges the previous one (tens of ms).
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool tcp_link::is_connected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool tcp_link::write_all(const QByteArray& data) {
    if (!is_connected())
        return false;
    if (socket_->write(data) != data.size())
        return false;
    socket_->flush();
    return true;
}

bool tcp_link::read_byte(char& c) {
    if (!socket_)
        return false;
    if (socket_->bytesAvailable() == 0) {
        if (socket_->state() != QAbstractSocket::ConnectedState || !socket_->waitForReadyRead(0))
            return false;
    }
    return socket_->getChar(&c);
}

bool tcp_link::wait_readable(int timeout_ms) {
    if (!is_connected())
        return false;
    if (socket_->bytesAvailable() > 0)
        return true;
    socket_->waitForReadyRead(timeout_ms);
    return socket_->bytesAvailable() > 0;
}

void tcp_link::close() {
    if (socket_)
        socket_->abort();
}
