#include "mqtt_forwarder.h"

#include "folders.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// Records published and not yet acknowledged; libmosquitto's own limit, so that nothing waits
// inside the library where a lost connection would strand it.
constexpr int publish_window = 20;
constexpr qint64 status_interval_ms = 10000;
constexpr int goodbye_ack_timeout_ms = 2000;

QString outbox_folder() {
    return base_folder() + QStringLiteral("Outbox");
}

QByteArray topic(const forward_settings& s, const QByteArray& station, const char* leaf) {
    return s.prefix.toUtf8() + '/' + station + '/' + leaf;
}

} // namespace

mqtt_forwarder::mqtt_forwarder(outbox_limits limits, core_clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , outbox_(
          outbox_folder(), limits,
          [this](const QString& text) { Q_EMIT printline(text + QStringLiteral("\r\n")); }, clock)
    , session_(session_hooks(), [this](const QString& text) { print(text); }) {}

mqtt_session::hooks mqtt_forwarder::session_hooks() {
    mqtt_session::hooks h;
    h.connected = [this](mqtt_client& c) { on_connected(c); };
    h.turn = [this](mqtt_client& c) { on_turn(c); };
    h.idle_turn = [this] {
        outbox_.flush();
        update_length();
    };
    h.lost = [this] { on_lost(); };
    h.closing = [this](mqtt_client& c) { on_closing(c); };
    h.published = [this](int mid) { on_published(mid); };
    h.state_changed = [this] { Q_EMIT status_changed(); };
    return h;
}

mqtt_forwarder::~mqtt_forwarder() {
    stop();
}

void mqtt_forwarder::print(const QString& text) {
    Q_EMIT printline(QStringLiteral("Forwarding: ") + text + QStringLiteral("\r\n"));
}

void mqtt_forwarder::reload_settings() {
    apply_settings(read_forward_settings(forward_settings_path()));
}

void mqtt_forwarder::apply_settings(const forward_settings& settings) {
    const forward_settings before = settings_.copy();
    const bool was_enabled = enabled_.load();
    settings_.assign(settings);
    const QString problem = settings.enabled ? forward_settings_problem(settings) : QString();
    const bool enable = settings.enabled && problem.isEmpty();
    if (enable == was_enabled && (!enable || settings == before))
        return;
    if (settings.enabled && !problem.isEmpty())
        print(QStringLiteral("not started: ") + problem);
    if (enable && !outbox_.open())
        print(QStringLiteral("not started: the outbox can not be used"));
    enabled_ = enable && outbox_.is_open();
    if (enabled_) {
        mqtt_endpoint endpoint;
        endpoint.host = settings.host.trimmed();
        endpoint.port = settings.port;
        endpoint.tls = settings.tls;
        endpoint.ca_file = settings.ca_file;
        endpoint.user = settings.user;
        endpoint.password = settings.password;
        endpoint.client_id = QStringLiteral("orva-") + settings.station;
        endpoint.will_topic = topic(settings, settings.station.toUtf8(), "status");
        endpoint.will_payload = last_will_message(settings.station);
        session_.set_endpoint(endpoint);
    } else {
        session_.set_off();
    }
    update_length();
    Q_EMIT status_changed();
}

void mqtt_forwarder::start() {
    // Records left from an earlier run are counted (and sent once forwarding is on).
    if (enabled_.load() || QDir(outbox_folder()).exists())
        outbox_.open();
    update_length();
    session_.start();
}

void mqtt_forwarder::stop() {
    session_.stop();
}

void mqtt_forwarder::set_health_source(std::function<QVector<sensor_health>()> source) {
    health_source_ = std::move(source);
}

void mqtt_forwarder::add_record(const logged_record& record) {
    if (!enabled_.load())
        return;
    const QString station = settings_.with([](const forward_settings& s) { return s.station; });
    const QByteArray message = record_message(station, record);
    if (outbox_.append(station.toUtf8(), message))
        last_record_.assign(message);
    update_length();
    session_.wake();
}

QString mqtt_forwarder::status_text() const {
    const int waiting = outbox_length_.load();
    if (!enabled_.load() && waiting == 0)
        return QString();
    return QStringLiteral("Forwarding: %1, outbox %2")
        .arg(link_state_text(enabled_.load() ? state() : link_state::off))
        .arg(waiting);
}

void mqtt_forwarder::update_length() {
    const int now = outbox_.length();
    if (outbox_length_.exchange(now) != now)
        Q_EMIT status_changed();
}

// ---------------------------------------------------------------- session thread

void mqtt_forwarder::on_connected(mqtt_client& client) {
    session_settings_ = settings_.copy();
    in_flight_.clear();
    last_published_ = 0; // everything not acknowledged goes again, in order
    last_status_.clear();
    publish_status(client, true);
    publish_waiting(client);
}

void mqtt_forwarder::on_turn(mqtt_client& client) {
    outbox_.flush();
    publish_waiting(client);
    if (clock_.utc_ms() - last_status_ms_ >= status_interval_ms)
        publish_status(client, true);
}

void mqtt_forwarder::publish_waiting(mqtt_client& client) {
    while (int(in_flight_.size()) < publish_window) {
        forward_outbox::entry e;
        if (!outbox_.next_after(last_published_, &e))
            break;
        const int mid =
            client.publish(topic(session_settings_, e.station, "record"), e.message, false);
        if (mid < 0)
            break; // the connection is going; the session notices and reconnects
        in_flight_[mid] = e.seq;
        last_published_ = e.seq;
    }
}

// The status goes out at each connection and then when something in it changed, at most every
// few seconds.
void mqtt_forwarder::publish_status(mqtt_client& client, bool online) {
    forward_status status;
    status.station = session_settings_.station;
    status.state = online ? QStringLiteral("online") : QStringLiteral("offline");
    status.records = records_sent_;
    status.outbox = outbox_.length();
    status.last_record = last_record_.copy();
    if (health_source_)
        status.sensors = health_source_();
    const QByteArray content = status_message(status); // without the time, to compare
    last_status_ms_ = clock_.utc_ms();
    if (online && content == last_status_)
        return;
    last_status_ = content;
    status.utc_seconds = clock_.utc_seconds();
    status_acked_ = false;
    status_mid_ = client.publish(topic(session_settings_, status.station.toUtf8(), "status"),
                                 status_message(status), true);
}

void mqtt_forwarder::on_published(int mid) {
    if (mid == status_mid_) {
        status_acked_ = true;
        return;
    }
    const auto it = in_flight_.find(mid);
    if (it == in_flight_.end())
        return;
    outbox_.mark_sent(it->second);
    in_flight_.erase(it);
    ++records_sent_;
    update_length();
}

void mqtt_forwarder::on_lost() {
    in_flight_.clear();
    last_published_ = 0;
    status_mid_ = -1;
}

void mqtt_forwarder::on_closing(mqtt_client& client) {
    outbox_.flush();
    publish_status(client, false);
    // Acknowledgements of records still on their way are worth waiting for too.
    QElapsedTimer waited;
    waited.start();
    while ((!status_acked_ || !in_flight_.empty()) && waited.elapsed() < goodbye_ack_timeout_ms &&
           client.loop(50)) {
    }
    outbox_.flush();
}
