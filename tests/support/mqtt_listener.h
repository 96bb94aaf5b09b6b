#pragma once

#include "mqtt_session.h"
#include "unshared.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtTest>

#include <mutex>

// Subscribes to a topic pattern on a test broker and keeps what arrives, as any MQTT client
// of the office would see it. The messages arrive on the session's thread.
class mqtt_listener {
public:
    explicit mqtt_listener(int port, const QByteArray& pattern, const QString& ca_file = QString(),
                           const QString& user = QString(), const QString& password = QString())
        : session_(
              [this, pattern] {
                  mqtt_session::hooks h;
                  h.connected = [pattern](mqtt_client& c) { c.subscribe(pattern); };
                  h.subscribed = [this] {
                      std::lock_guard<std::mutex> l(mutex_);
                      ++subscriptions_;
                  };
                  h.message = [this](const QByteArray& topic, const QByteArray& payload) {
                      std::lock_guard<std::mutex> l(mutex_);
                      messages_.append({topic, payload});
                  };
                  return h;
              }(),
              [](const QString&) {}) {
        mqtt_endpoint e;
        e.host = ca_file.isEmpty() ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
        e.port = port;
        e.tls = !ca_file.isEmpty();
        e.ca_file = ca_file;
        e.user = user;
        e.password = password;
        e.client_id = QStringLiteral("test-listener");
        session_.retry_max_ms = 500;
        session_.set_endpoint(e);
        session_.start();
    }

    // True once subscribed.
    bool wait_subscribed(int ms = 20000) {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard<std::mutex> l(mutex_);
                return subscriptions_ > 0;
            },
            ms);
    }
    // A copy of its own: a shared one, read after the lock, would be read while the session's
    // thread appends to the list in place.
    QList<QPair<QByteArray, QByteArray>> messages() const {
        std::lock_guard<std::mutex> l(mutex_);
        return unshared(messages_);
    }
    QList<QByteArray> payloads(const QByteArray& topic) const {
        QList<QByteArray> found;
        for (const auto& m : messages())
            if (m.first == topic)
                found << m.second;
        return found;
    }
    int count(const QByteArray& topic) const { return payloads(topic).size(); }

private:
    mutable std::mutex mutex_;
    QList<QPair<QByteArray, QByteArray>> messages_;
    int subscriptions_ = 0;
    mqtt_session session_;
};
