#pragma once

#include "mqtt_client.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum class link_state { off, connecting, online, offline, refused };
// "off", "connecting", "online", "offline", "refused"
QString link_state_text(link_state state);

// Keeps a connection to a broker on a thread of its own: connects, reconnects after a loss
// with a growing pause (1 s doubling to 15 s), and hands the connection to its owner's hooks,
// which run on that thread. Every byte of network I/O happens there.
class mqtt_session {
public:
    struct hooks {
        std::function<void(mqtt_client&)> connected; // the broker accepted the connection
        std::function<void(mqtt_client&)> turn;      // every loop turn while online
        std::function<void()> idle_turn;             // every turn without a connection
        std::function<void()> lost;                  // a connection ended, for any reason
        std::function<void(mqtt_client&)> closing;   // before a deliberate disconnect
        std::function<void(int mid)> published;
        std::function<void()> subscribed; // the broker confirmed a subscription
        std::function<void(const QByteArray& topic, const QByteArray& payload)> message;
        std::function<void()> state_changed;
    };

    // print gets whole console lines (no line end).
    mqtt_session(hooks h, std::function<void(const QString&)> print);
    ~mqtt_session();
    mqtt_session(const mqtt_session&) = delete;
    mqtt_session& operator=(const mqtt_session&) = delete;

    // Any thread. Connects to the endpoint (after a clean disconnect from the previous one);
    // set_off() disconnects and stays idle.
    void set_endpoint(const mqtt_endpoint& endpoint);
    void set_off();
    void start();
    void stop(); // disconnects cleanly and ends the thread
    // Ends a wait between reconnection attempts or a quiet idle turn early.
    void wake();
    link_state state() const { return link_state(state_.load()); }

    // Tests shorten the pauses.
    int retry_max_ms = 15000;
    int connect_timeout_ms = 5000;

private:
    void run();
    void set_state(link_state s);
    void report(const QString& text);

    hooks hooks_;
    std::function<void(const QString&)> print_;
    std::thread thread_;
    std::atomic<int> state_{int(link_state::off)};

    std::mutex mutex_; // guards the fields below
    std::condition_variable woken_;
    std::unique_ptr<mqtt_endpoint> endpoint_; // null: off
    bool endpoint_changed_ = false;
    bool stop_ = false;
    bool wake_ = false;

    // ---- session thread ----
    QString last_report_;
};
