#pragma once

#include "command_framer.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <map>

class bus_driver;
class QTcpSocket;

// The bus behind a network converter: clients send "%" and a command, the bus answers on the
// connection of the client whose command it answers. Any number of clients may connect, one
// after the other or at once (a recorder that reconnects finds the bus as it left it).
class tcp_transport : public QObject {
    Q_OBJECT
public:
    explicit tcp_transport(bus_driver& driver, QObject* parent = nullptr);
    ~tcp_transport() override;

    // Port 0 takes any free port. On failure error says why (e.g. the port is in use).
    bool listen(const QString& host, quint16 port, QString* error);
    QString address_text() const; // "127.0.0.1:5123"
    quint16 port() const { return server_.serverPort(); }

private:
    void accept_clients();
    void read_client(QTcpSocket* client);
    void send(const QByteArray& bytes);
    void drop_client();

    bus_driver& driver_;
    QTcpServer server_;
    std::map<QTcpSocket*, command_framer> framers_;
    QPointer<QTcpSocket> current_; // the client whose command was heard last
};
