/*
 * Wraps one libmosquitto handle for one broker connection. The constructor creates the handle with
 * this object as its user data and routes the library's callbacks to the std::function members,
 * which fire only while loop or disconnect drive traffic. connect applies login, TLS and last
 * will, then tries a TCP connection with a deadline before the blocking library connect. publish
 * and subscribe use QoS 1, and disconnect drains queued output before and after the goodbye within
 * one time budget.
 */
#include "mqtt_client.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Seconds between the keepalive pings the broker is told to expect, given to mosquitto_connect.
constexpr int keepalive_s = 30;

void init_library() {
    // The library is set up once per process, however many clients are made and from however many
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Turns the user-data pointer given to mosquitto_new back into the client; the destructor destroys
// the handle, so no callback outlives the object.
mqtt_client* self(void* obj) {
    return static_cast<mqtt_client*>(obj);
}

QString error_text(int rc) {
    // MOSQ_ERR_ERRNO means the reason is in errno, so it is read here before any other call can
    // change it.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// libmosquitto connects with a blocking call that can hang for minutes on a network that drops
// packets (a cellular link that has lost its carrier). A first TCP connection with a deadline
// tells such a broker apart at once.
QString probe(const QString& host, int port, int timeout_ms) {
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (socket.waitForConnected(timeout_ms)) {
        // The probe's connection is closed at once: only reachability matters, and libmosquitto
        // opens the real session.
        socket.abort();
        return QString();
    }
    // The deadline is shown in seconds: 5000 ms reads "no answer within 5 s".
    return socket.error() == QAbstractSocket::SocketTimeoutError
               ? QStringLiteral("no answer within %1 s").arg(timeout_ms / 1000.0)
               : socket.errorString();
}

} // namespace

mqtt_client::mqtt_client(const mqtt_endpoint& endpoint)
    : endpoint_(endpoint) {
    init_library();
    const QByteArray id = endpoint.client_id.toUtf8();
    // An empty client id passes null so the library picks one; on failure mosq_ stays null and
    // every method checks for that.
    mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), endpoint.clean_session, this);
    if (!mosq_)
        return;
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* obj, int rc) {
        if (self(obj)->on_connack)
            self(obj)->on_connack(rc);
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* obj, int mid) {
        if (self(obj)->on_published)
            self(obj)->on_published(mid);
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* obj, int, int, const int*) {
        if (self(obj)->on_subscribed)
            self(obj)->on_subscribed();
    });
    // Topic and payload are copied into QByteArrays that the receiver owns.
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* obj, const mosquitto_message* m) {
        if (self(obj)->on_message)
            self(obj)->on_message(QByteArray(m->topic),
                                  QByteArray(static_cast<const char*>(m->payload), m->payloadlen));
    });
    // Only errors are kept (TLS failures explain themselves there); none carries the password.
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* obj, int level, const char* text) {
        // Only the latest error line is kept; connect clears it first, so what it reports belongs
        // to this attempt.
        if (level == MOSQ_LOG_ERR)
            self(obj)->last_error_ = QString::fromUtf8(text);
    });
}

mqtt_client::~mqtt_client() {
    if (mosq_)
        mosquitto_destroy(mosq_);
}

QString mqtt_client::connect(int timeout_ms) {
    if (!mosq_)
        return QStringLiteral("out of memory");
    const QByteArray user = endpoint_.user.toUtf8();
    const QByteArray password = endpoint_.password.toUtf8();
    // Without a user no login is sent; a user with an empty password sends the user alone.
    if (!user.isEmpty())
        mosquitto_username_pw_set(mosq_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    if (endpoint_.tls) {
        const QByteArray ca = endpoint_.ca_file.toLocal8Bit();
        // Only a CA file is given: the broker's certificate is checked, and no client certificate
        // is offered.
        const int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return QStringLiteral("the CA file %1 can not be used: %2")
                .arg(endpoint_.ca_file, error_text(rc));
    }
    // The will goes out with QoS 1 and retained when the connection ends without disconnect().
    if (!endpoint_.will_topic.isEmpty())
        mosquitto_will_set(mosq_, endpoint_.will_topic.constData(), endpoint_.will_payload.size(),
                           endpoint_.will_payload.constData(), 1, true);
    // The probe runs first, so an unreachable broker fails within timeout_ms instead of inside the
    // blocking connect.
    const QString unreachable = probe(endpoint_.host, endpoint_.port, timeout_ms);
    if (!unreachable.isEmpty())
        return unreachable;
    last_error_.clear();
    const QByteArray host = endpoint_.host.toUtf8();
    const int rc = mosquitto_connect(mosq_, host.constData(), endpoint_.port, keepalive_s);
    if (rc == MOSQ_ERR_SUCCESS)
        return QString();
    // The library's own code text comes first, followed by the last logged error in brackets when
    // there is one.
    return last_error_.isEmpty()
               ? error_text(rc)
               : error_text(rc) + QStringLiteral(" (") + last_error_ + QLatin1Char(')');
}

bool mqtt_client::loop(int timeout_ms) {
    // Any result other than success counts as a lost connection.
    return mosq_ && mosquitto_loop(mosq_, timeout_ms, 1) == MOSQ_ERR_SUCCESS;
}

int mqtt_client::publish(const QByteArray& topic, const QByteArray& payload, bool retain) {
    int mid = -1;
    // A null handle or a refused publish gives -1; otherwise mid is the id that on_published
    // reports later.
    if (!mosq_ || mosquitto_publish(mosq_, &mid, topic.constData(), payload.size(),
                                    payload.constData(), 1, retain) != MOSQ_ERR_SUCCESS)
        return -1;
    return mid;
}

bool mqtt_client::subscribe(const QByteArray& pattern) {
    return mosq_ && mosquitto_subscribe(mosq_, nullptr, pattern.constData(), 1) == MOSQ_ERR_SUCCESS;
}

void mqtt_client::disconnect(int timeout_ms) {
    if (!mosq_)
        return;
    QElapsedTimer waited;
    waited.start();
    // What was published last (an offline status) goes out before the goodbye.
    while (mosquitto_want_write(mosq_) && waited.elapsed() < timeout_ms &&
           mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS) {
    }
    // After DISCONNECT the loop keeps running so that the packet goes out; both loops share one
    // timer, so together they wait about timeout_ms at most.
    if (mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS)
        while (waited.elapsed() < timeout_ms && mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS) {
        }
}

QString mqtt_client::connack_text(int code) {
    return QString::fromUtf8(mosquitto_connack_string(code));
}
