#include "tcp_link.h"

#include <QTcpSocket>

tcp_link::tcp_link(QString host, quint16 port, int connect_timeout_ms)
    : host_(std::move(host))
    , port_(port)
    , connect_timeout_ms_(connect_timeout_ms) {}

tcp_link::~tcp_link() = default;

bool tcp_link::open() {
    if (!socket_)
        socket_ = std::make_unique<QTcpSocket>();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        return is_open();
    failure_.clear();
    socket_->connectToHost(host_, port_, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket_->waitForConnected(connect_timeout_ms_)) {
        failure_ = socket_->errorString().toLower();
        socket_->abort();
        return false;
    }
    // Commands are a few bytes each and the bus timing matters: without this a command can sit
    // in the send queue until the converter acknowledges the previous one (tens of ms).
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool tcp_link::is_open() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

int tcp_link::write(const QByteArray& bytes) {
    if (!is_open())
        return 0;
    if (socket_->write(bytes) != bytes.size())
        return 0;
    socket_->flush();
    return bytes.size();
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
    if (!is_open())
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
