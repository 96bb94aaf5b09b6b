#pragma once

#include "core_clock.h"
#include "forward_outbox.h"
#include "forward_settings.h"
#include "guarded.h"
#include "logged_record.h"
#include "mqtt_session.h"
#include "record_message.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

// Forwards every logged record to an MQTT broker: add_record() queues it in the outbox
// (<base>/Outbox/), and the session thread publishes the outbox in order at QoS 1 on
// <prefix>/<station>/record, paced by the broker's acknowledgements, and removes each record
// when the collector acknowledges it on <prefix>/<station>/ack; it keeps the retained
// <prefix>/<station>/status up to date (see record_message.h). Needs no window: the recorder's
// shell and a headless recorder use it alike. Settings come from Config/forward.xml, the
// station's id from Config/station.xml. Settings that can't be used are said once, and records
// are queued meanwhile, so that mending the file loses nothing.
//
// Threads: add_record() runs on the threads that write the log; the network and the outbox's
// reading side run on the session thread; the rest on the owner's thread. Signals are emitted
// from any of them (connect them queued).
class mqtt_forwarder : public QObject {
    Q_OBJECT
public:
    explicit mqtt_forwarder(outbox_limits limits = {}, core_clock& clock = default_clock(),
                            QObject* parent = nullptr);
    ~mqtt_forwarder() override;

    // Reads Config/forward.xml and applies it.
    void reload_settings();
    void apply_settings(const forward_settings& settings);
    // Opens the outbox (when forwarding is on or records wait in it) and starts the session.
    void start();
    // Publishes the offline status, disconnects and ends the session thread.
    void stop();

    // The record listener of the core.
    void add_record(const logged_record& record);

    // The per-sensor health counts for the status message; set before start().
    void set_health_source(std::function<QVector<sensor_health>()> source);

    link_state state() const { return session_.state(); }
    int outbox_length() const { return outbox_length_.load(); }
    // "Forwarding: online, outbox 0"; "Forwarding: settings error, outbox 3" while forward.xml
    // can't be used; empty while forwarding is off and nothing waits.
    QString status_text() const;
    // Why the office refused this station's records; empty while it takes them.
    QString office_refusal() const { return office_refusal_.copy(); }
    QString station_id() const { return station_id_.copy(); }

    // Tests shorten the session's pauses.
    mqtt_session& session() { return session_; }

Q_SIGNALS:
    void printline(QString text); // console lines, CR LF ended like the core's
    void status_changed();

private:
    mqtt_session::hooks session_hooks();
    void print(const QString& text);
    void on_connected(mqtt_client& client);
    void on_turn(mqtt_client& client);
    void on_published(int mid);
    void on_subscribed();
    void on_message(const QByteArray& topic, const QByteArray& payload);
    void on_lost();
    void on_closing(mqtt_client& client);
    void publish_waiting(mqtt_client& client);
    void publish_status(mqtt_client& client, bool online);
    void update_length();

    core_clock& clock_;
    forward_outbox outbox_;
    guarded<forward_settings> settings_;
    guarded<QString> station_id_;
    guarded<QString> office_refusal_;
    std::atomic<bool> enabled_{false};  // connecting or connected
    std::atomic<bool> queueing_{false}; // records go into the outbox
    std::atomic<bool> settings_error_{false};
    QString last_problem_; // the owner's thread: said once until it changes
    std::atomic<int> outbox_length_{0};
    std::function<QVector<sensor_health>()> health_source_;
    guarded<QByteArray> last_record_;

    // ---- session thread ----
    std::map<int, qint64> in_flight_; // message id -> outbox seq
    qint64 last_published_ = 0;       // seq of the last record published on this connection
    // Publishing waits for the office's retained acknowledgement (or a short while), so that a
    // reconnection does not send again what the office has.
    bool office_heard_ = false;
    qint64 publish_from_ms_ = 0; // 0: not subscribed yet
    qint64 records_sent_ = 0;
    qint64 last_status_ms_ = 0;
    QByteArray last_status_;
    int status_mid_ = -1;
    bool status_acked_ = false;
    forward_settings session_settings_;
    QString session_id_;

    mqtt_session session_; // last: its thread stops before the members above go
};
