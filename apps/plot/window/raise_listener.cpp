/*
 * Serves "raise" requests on a local socket: each connection is read line by line, and each
 * "raise" line emits raise_requested and is answered "raised". A socket deletes itself when its
 * peer disconnects.
 */
#include "raise_listener.h"

#include "folders.h"

#include <QLocalServer>
#include <QLocalSocket>

raise_listener::raise_listener(QObject* parent)
    : QObject(parent)
    , server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &raise_listener::serve);
}

bool raise_listener::listen(int chart) {
    const QString name = plot_socket_name(chart);
    // Clears a socket left behind by an ended viewer; without this, listen fails on the stale
    // name.
    QLocalServer::removeServer(name);
    // Only the same user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    return server_->listen(name);
}

QString raise_listener::name() const {
    return server_->fullServerName();
}

void raise_listener::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Handles every whole line that has arrived; a partial line waits for the next
            // readyRead.
            while (socket->canReadLine()) {
                const QByteArray request = socket->readLine().trimmed();
                if (request == "raise") {
                    Q_EMIT raise_requested();
                    socket->write("raised\n");
                }
            }
            // A peer that never sends a line must not make the viewer keep its data forever.
            if (socket->bytesAvailable() > 64)
                socket->abort();
        });
    }
}
