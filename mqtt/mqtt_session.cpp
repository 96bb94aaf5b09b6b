/*
 * Keeps one broker connection alive on a thread of its own, started by start() and joined by
 * stop(), which the destructor also calls. Other threads reach the loop in run() only through the
 * mutex-guarded endpoint_, endpoint_changed_, stop_ and wake_ flags and the condition variable.
 * Each turn copies those flags out under the lock and then does network work without it. All hooks
 * run on the session thread, and state changes are published through an atomic.
 */
#include "mqtt_session.h"

#include <chrono>

namespace {

constexpr int online_turn_ms = 50; // new records wait at most this long for the thread
constexpr int idle_turn_ms = 500;
constexpr int connack_timeout_ms = 10000;
constexpr int goodbye_timeout_ms = 2000;

qint64 steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Every enumerator has a case; the final return only covers a value cast from outside the enum.
QString link_state_text(link_state state) {
    switch (state) {
    case link_state::off:
        return QStringLiteral("off");
    case link_state::connecting:
        return QStringLiteral("connecting");
    case link_state::online:
        return QStringLiteral("online");
    case link_state::offline:
        return QStringLiteral("offline");
    case link_state::refused:
        return QStringLiteral("refused");
    }
    return QString();
}

mqtt_session::mqtt_session(hooks h, std::function<void(const QString&)> print)
    : hooks_(std::move(h))
    , print_(std::move(print)) {}

mqtt_session::~mqtt_session() {
    stop();
}

void mqtt_session::set_endpoint(const mqtt_endpoint& endpoint) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        endpoint_ = std::make_unique<mqtt_endpoint>(endpoint);
        endpoint_changed_ = true;
    }
    woken_.notify_one();
}

void mqtt_session::set_off() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        endpoint_.reset();
        endpoint_changed_ = true;
    }
    woken_.notify_one();
}

void mqtt_session::start() {
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void mqtt_session::stop() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void mqtt_session::wake() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        wake_ = true;
    }
    woken_.notify_one();
}

void mqtt_session::set_state(link_state s) {
    // exchange() makes the hook fire only when the state really changes, so repeated offline
    // retries send one state_changed.
    if (state_.exchange(int(s)) != int(s) && hooks_.state_changed)
        hooks_.state_changed();
}

// The same trouble once, not at every attempt.
void mqtt_session::report(const QString& text) {
    // last_report_ is cleared when the endpoint changes, so a new endpoint prints its troubles
    // afresh; any different line in between lets the same one print again.
    if (text == last_report_)
        return;
    last_report_ = text;
    print_(text);
}

void mqtt_session::run() {
    std::unique_ptr<mqtt_client> client;
    mqtt_endpoint endpoint;
    bool have_endpoint = false;
    bool accepted = false;
    // Written by the client's on_connack callback during loop(): 0 means accepted, above 0
    // refused.
    int connack = -1; // what the broker answered; -1 while it has not
    qint64 connack_deadline = 0;
    qint64 next_attempt = 0;
    // Pause before the next attempt; with the default cap it grows 1000, 2000, 4000, 8000, then
    // stays at 15000. It goes back to 1000 after an accepted connection or an endpoint change.
    int retry_ms = 1000;

    // tell marks a deliberate disconnect. Only then does closing run (and only if the broker had
    // accepted), and the goodbye disconnect is sent. lost runs for every client dropped here, so
    // the owner always resets its per-connection state.
    const auto drop_connection = [&](bool tell) {
        if (!client)
            return;
        if (tell && accepted && hooks_.closing)
            hooks_.closing(*client);
        if (tell)
            client->disconnect(goodbye_timeout_ms);
        client.reset();
        accepted = false;
        if (hooks_.lost)
            hooks_.lost();
    };
    const auto retry_later = [&](link_state s) {
        set_state(s);
        next_attempt = steady_ms() + retry_ms;
        retry_ms = qMin(retry_ms * 2, retry_max_ms);
    };

    for (;;) {
        bool changed = false;
        {
            std::unique_lock<std::mutex> l(mutex_);
            // stop_ is checked before anything else, so a stop request ends the loop even while an
            // endpoint change is pending.
            if (stop_)
                break;
            if (endpoint_changed_) {
                changed = true;
                endpoint_changed_ = false;
                have_endpoint = endpoint_ != nullptr;
                if (have_endpoint)
                    endpoint = *endpoint_;
            }
            // Cleared each turn so one wake() ends only one wait.
            wake_ = false;
        }
        if (changed) {
            // A changed endpoint, or set_off(), closes the old connection cleanly before anything
            // else.
            drop_connection(true);
            last_report_.clear();
            next_attempt = 0;
            retry_ms = 1000;
            set_state(have_endpoint ? link_state::connecting : link_state::off);
        }

        if (!client) {
            if (hooks_.idle_turn)
                hooks_.idle_turn();
            const qint64 now = steady_ms();
            // With no endpoint, or before the retry time, the thread sleeps. The wait is capped at
            // idle_turn_ms so idle_turn still runs at least that often, and it ends early on stop,
            // an endpoint change or wake().
            if (!have_endpoint || now < next_attempt) {
                const qint64 wait =
                    have_endpoint ? qMin<qint64>(next_attempt - now, idle_turn_ms) : idle_turn_ms;
                std::unique_lock<std::mutex> l(mutex_);
                woken_.wait_for(l, std::chrono::milliseconds(wait),
                                [this] { return stop_ || endpoint_changed_ || wake_; });
                continue;
            }
            client = std::make_unique<mqtt_client>(endpoint);
            client->on_connack = [&connack](int code) { connack = code; };
            client->on_published = hooks_.published;
            client->on_message = hooks_.message;
            client->on_subscribed = hooks_.subscribed;
            connack = -1;
            const QString failure = client->connect(connect_timeout_ms);
            // A connect that fails at once never had a session, so lost is not called.
            if (!failure.isEmpty()) {
                client.reset();
                report(QStringLiteral("can not reach the broker %1: %2")
                           .arg(endpoint.address(), failure));
                retry_later(link_state::offline);
                continue;
            }
            connack_deadline = steady_ms() + connack_timeout_ms;
        }

        // Network callbacks (connack, published, message, subscribed) fire inside loop(). The
        // connack is checked right after, so connected always runs before the first turn.
        const bool alive = client->loop(online_turn_ms);
        if (!accepted && connack == 0) {
            accepted = true;
            retry_ms = 1000;
            report(QStringLiteral("connected to the broker %1").arg(endpoint.address()));
            set_state(link_state::online);
            if (hooks_.connected)
                hooks_.connected(*client);
        } else if (!accepted && connack > 0) {
            report(QStringLiteral("the broker %1 refused the connection: %2")
                       .arg(endpoint.address(), mqtt_client::connack_text(connack)));
            // The broker never accepted, so there is nothing to say goodbye to.
            drop_connection(false);
            retry_later(link_state::refused);
            continue;
        }
        if (!alive) {
            const QString why = client->last_error();
            drop_connection(false);
            report(QStringLiteral("lost the connection to the broker %1%2")
                       .arg(endpoint.address(),
                            why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            retry_later(link_state::offline);
            continue;
        }
        if (accepted) {
            if (hooks_.turn)
                hooks_.turn(*client);
        } else if (steady_ms() > connack_deadline) {
            drop_connection(false);
            report(QStringLiteral("the broker %1 did not answer the connection")
                       .arg(endpoint.address()));
            retry_later(link_state::offline);
        }
    }
    // Reached only through stop_. The clean drop lets closing publish its last messages before the
    // thread ends.
    drop_connection(true);
    set_state(link_state::off);
}
