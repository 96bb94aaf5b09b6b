#pragma once

#include "bus_link.h"

#include <QString>
#include <memory>

class QTcpSocket;

// The TCP connection to a network converter.
class tcp_link final : public bus_link {
public:
    tcp_link(QString host, quint16 port, int connect_timeout_ms);
    ~tcp_link() override;

    // Connects when unconnected, waiting up to the time-out; a connection that stands is kept.
    // errors(): "cannot connect to host:port: " and the system's reason.
    bool open() override;
    void close() override;
    bool is_open() const override;
    QStringList errors() const override { return errors_; }
    QString label() const override;
    QString user_name() const override { return host_ + QLatin1Char(':') + QString::number(port_); }
    QString open_failure() const override { return failure_; }
    // All in one write, flushed.
    int write(const QByteArray& bytes) override;
    bool read_byte(char& c) override;
    bool wait_readable(int timeout_ms) override;
    bool set_break(bool) override { return false; }

    QString host() const { return host_; }
    quint16 port() const { return port_; }

private:
    QString host_;
    quint16 port_;
    int connect_timeout_ms_;
    std::unique_ptr<QTcpSocket> socket_;
    QStringList errors_;
    QString failure_;
};
