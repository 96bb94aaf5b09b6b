/*
 * Serves a bus_driver over TCP to any number of clients at once. Each accepted socket gets its own
 * command_framer in framers_, and every complete command a framer yields is passed to the driver.
 * The driver's output, and its request to drop a connection, go to current_, the client whose
 * command came last. Because current_ is a QPointer, it becomes null when that socket is deleted.
 * A disconnection removes the socket's framer and schedules its deletion; the destructor deletes
 * the sockets still connected.
 */
#include "tcp_transport.h"

#include "bus_driver.h"

#include <QHostAddress>
#include <QTcpSocket>

tcp_transport::tcp_transport(bus_driver& driver, QObject* parent)
    : QObject(parent)
    , driver_(driver) {
    // One newConnection signal can stand for several pending connections, so accept_clients drains
    // them all.
    connect(&server_, &QTcpServer::newConnection, this, &tcp_transport::accept_clients);
    connect(&driver_, &bus_driver::output, this, &tcp_transport::send);
    connect(&driver_, &bus_driver::drop_requested, this, &tcp_transport::drop_client);
}

tcp_transport::~tcp_transport() {
    // The clients go before the framers they use: a socket closing in QObject's clean-up would
    // report its disconnection to a transport that is half gone.
    for (const auto& [client, framer] : framers_) {
        // Done before abort so the disconnected handler, which erases from framers_, cannot run
        // while this loop walks the map.
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

bool tcp_transport::listen(const QString& host, quint16 port, QString* error) {
    // QHostAddress parses only numeric addresses, so a host name such as "localhost" gives a null
    // address and fails here.
    const QHostAddress address(host);
    if (address.isNull()) {
        if (error)
            *error = QStringLiteral("%1 is no IP address").arg(host);
        return false;
    }
    if (server_.listen(address, port))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(server_.errorString());
    return false;
}

QString tcp_transport::address_text() const {
    return QStringLiteral("%1:%2")
        .arg(server_.serverAddress().toString())
        .arg(server_.serverPort());
}

void tcp_transport::accept_clients() {
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        framers_.emplace(client, command_framer(true));
        // The raw pointer is looked up again in framers_, so a socket that has already been
        // removed is ignored.
        connect(client, &QTcpSocket::readyRead, this, [this, client] { read_client(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            framers_.erase(client);
            // deleteLater rather than delete, because this runs inside the socket's own signal.
            client->deleteLater();
        });
    }
}

void tcp_transport::read_client(QTcpSocket* client) {
    const auto framer = framers_.find(client);
    if (framer == framers_.end())
        return;
    // One read may yield no complete command or several. current_ is set before each one so that
    // the driver's answer, sent now or later, goes to this client until another client's command
    // arrives.
    for (const QByteArray& command : framer->second.feed(client->readAll())) {
        current_ = client;
        driver_.command(command);
    }
}

void tcp_transport::send(const QByteArray& bytes) {
    // Output for a client that has gone is lost, as on a converter whose link dropped.
    if (current_ && current_->state() == QAbstractSocket::ConnectedState) {
        current_->write(bytes);
        current_->flush();
    }
}

void tcp_transport::drop_client() {
    // The disconnected handler then erases the framer and deletes the socket.
    if (current_)
        current_->disconnectFromHost();
}
