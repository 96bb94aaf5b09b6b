#include "tcp_link.h"

#include "text_limits.h"

#include <QTcpSocket>

namespace {

// The system's reason as a console line goes on after a colon: "connection refused".
QString reason_of(const QTcpSocket& socket) {
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        return QStringLiteral("no answer");
    QString text = socket.errorString();
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

} // namespace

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
    errors_.clear();
    failure_.clear();
    socket_->connectToHost(host_, port_, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket_->waitForConnected(connect_timeout_ms_)) {
        failure_ = reason_of(*socket_);
        errors_ << QStringLiteral("cannot connect to %1: %2").arg(label(), failure_);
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

QString tcp_link::label() const {
    return quoted_text(host_) + QLatin1Char(':') + QString::number(port_);
}
