#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QTcpSocket;

// The TCP connection to a network converter. Used only by the thread that made it.
class tcp_link {
public:
    tcp_link();
    ~tcp_link();

    // Connects when unconnected; waits up to timeout_ms.
    void connect_to(const QString& host, quint16 port, int timeout_ms);
    bool is_connected() const;
    bool write_all(const QByteArray& data);
    bool read_byte(char& c);
    // Waits up to timeout_ms for a byte to read; true when there is one.
    bool wait_readable(int timeout_ms);
    void close();

private:
    std::unique_ptr<QTcpSocket> socket_;
};
