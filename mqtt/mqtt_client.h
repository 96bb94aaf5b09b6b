#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

struct mosquitto;

// Where the broker is and how to log in.
struct mqtt_endpoint {
    QString host;
    int port = 1883;
    bool tls = false;
    QString ca_file; // TLS: the certificate authority that signed the broker's certificate
    QString user;    // empty: no login
    QString password;
    QString client_id;
    bool clean_session = true; // false: the broker keeps the subscriptions and queued messages
    QByteArray will_topic;     // empty: no last will
    QByteArray will_payload;

    // host:port, for messages (never the password).
    QString address() const { return host + QLatin1Char(':') + QString::number(port); }
};

// One connection to an MQTT broker through libmosquitto, QoS 1 throughout. Not thread-safe:
// one thread makes it, drives it and destroys it; all network I/O happens in its calls
// (connect, loop, publish, disconnect). The callbacks run inside loop().
class mqtt_client {
public:
    std::function<void(int code)> on_connack; // 0: accepted, else the broker's refusal code
    std::function<void(int mid)> on_published;
    std::function<void()> on_subscribed;
    std::function<void(const QByteArray& topic, const QByteArray& payload)> on_message;

    explicit mqtt_client(const mqtt_endpoint& endpoint);
    ~mqtt_client();
    mqtt_client(const mqtt_client&) = delete;
    mqtt_client& operator=(const mqtt_client&) = delete;

    // Opens the connection and sends CONNECT; the broker's answer comes to on_connack during
    // loop(). A broker that does not take the TCP connection within timeout_ms counts as
    // unreachable. Returns an empty text, or why it failed.
    QString connect(int timeout_ms);
    // Handles traffic, waiting up to timeout_ms for it. False when the connection is gone.
    bool loop(int timeout_ms);
    // Returns the message id, or -1.
    int publish(const QByteArray& topic, const QByteArray& payload, bool retain);
    bool subscribe(const QByteArray& pattern);
    // A clean goodbye: the broker does not publish the last will. Waits up to timeout_ms for
    // what is queued to go out.
    void disconnect(int timeout_ms);
    // The last error libmosquitto or its TLS layer reported, if any.
    QString last_error() const { return last_error_; }

    static QString connack_text(int code);

private:
    mosquitto* mosq_ = nullptr;
    mqtt_endpoint endpoint_;
    QString last_error_;
};
