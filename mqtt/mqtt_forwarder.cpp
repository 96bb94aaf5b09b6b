#include "mqtt_forwarder.h"

#include "folders.h"
#include "station_identity.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>

namespace {

// Records published and not yet acknowledged; libmosquitto's own limit, so that nothing waits
// inside the library where a lost connection would strand it.
constexpr int publish_window = 20;
constexpr qint64 status_interval_ms = 10000;
constexpr int goodbye_ack_timeout_ms = 2000;
// How long publishing waits after subscribing for the office's retained acknowledgement; a
// broker sends retained messages right behind its subscription answer.
constexpr qint64 office_ack_grace_ms = 500;

qint64 steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
    h.subscribed = [this] { on_subscribed(); };
    h.message = [this](const QByteArray& t, const QByteArray& p) { on_message(t, p); };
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
    const bool was_error = settings_error_.load();
    settings_.assign(settings);
    const QString problem = settings.enabled ? forward_file_problem(settings) : QString();
    const bool enable = settings.enabled && problem.isEmpty();
    settings_error_ = settings.enabled && !problem.isEmpty();
    if (settings_error_ && problem != last_problem_)
        Q_EMIT printline(QStringLiteral("Forwarding is not started: ") + problem +
                         QStringLiteral("\r\n"));
    last_problem_ = problem;
    if (enable == was_enabled && settings_error_ == was_error && (!enable || settings == before))
        return;
    // Records are queued whenever the file asks for forwarding, usable or not.
    if (settings.enabled && !outbox_.open())
        print(QStringLiteral("not started: the outbox can not be used"));
    queueing_ = settings.enabled && outbox_.is_open();
    QString id = station_id_.copy();
    if (enable && id.isEmpty()) {
        QString why;
        id = station_identity(station_identity_path(), &why);
        if (id.isEmpty())
            print(QStringLiteral("the station has no id (%1); the office can not tell it from "
                                 "another station of the same name")
                      .arg(why));
        station_id_.assign(id);
    }
    enabled_ = enable && outbox_.is_open();
    if (enabled_) {
        mqtt_endpoint endpoint;
        endpoint.host = settings.host.trimmed();
        endpoint.port = settings.port;
        endpoint.tls = settings.tls;
        endpoint.ca_file = settings.ca_file;
        endpoint.user = settings.user;
        endpoint.password = settings.password;
        // With the id, two stations given one name don't take each other's connection.
        endpoint.client_id = QStringLiteral("orva-") + settings.station +
                             (id.isEmpty() ? QString() : QLatin1Char('-') + id);
        endpoint.will_topic = topic(settings, settings.station.toUtf8(), "status");
        endpoint.will_payload = last_will_message(settings.station, id);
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
    outbox_.report_at_stop();
}

void mqtt_forwarder::set_health_source(std::function<QVector<sensor_health>()> source) {
    health_source_ = std::move(source);
}

void mqtt_forwarder::add_record(const logged_record& record) {
    if (!queueing_.load())
        return;
    QString station = settings_.with([](const forward_settings& s) { return s.station; });
    // Under a name that can't be used the record waits for the one the file will give.
    if (!station_name_problem(station).isEmpty())
        station.clear();
    const QByteArray message = record_message(station, record);
    if (outbox_.append(station.isEmpty() ? QByteArray("*") : station.toUtf8(), message))
        last_record_.assign(message);
    update_length();
    session_.wake();
}

QString mqtt_forwarder::status_text() const {
    const int waiting = outbox_length_.load();
    if (!enabled_.load() && !settings_error_.load() && waiting == 0)
        return QString();
    QString state_text = link_state_text(enabled_.load() ? state() : link_state::off);
    if (settings_error_.load())
        state_text = QStringLiteral("settings error");
    else if (enabled_.load() && !office_refusal_.copy().isEmpty())
        state_text = QStringLiteral("refused by the office");
    return QStringLiteral("Forwarding: %1, outbox %2").arg(state_text).arg(waiting);
}

void mqtt_forwarder::update_length() {
    const int now = outbox_.length();
    if (outbox_length_.exchange(now) != now)
        Q_EMIT status_changed();
}

// ---------------------------------------------------------------- session thread

void mqtt_forwarder::on_connected(mqtt_client& client) {
    session_settings_ = settings_.copy();
    session_id_ = station_id_.copy();
    in_flight_.clear();
    last_published_ = 0; // everything the office lacks goes again, in order
    last_status_.clear();
    office_heard_ = false;
    publish_from_ms_ = 0;
    client.subscribe(topic(session_settings_, session_settings_.station.toUtf8(), "ack"));
    publish_status(client, true);
}

void mqtt_forwarder::on_subscribed() {
    publish_from_ms_ = steady_ms() + office_ack_grace_ms;
}

void mqtt_forwarder::on_turn(mqtt_client& client) {
    outbox_.flush();
    if (office_heard_ || (publish_from_ms_ != 0 && steady_ms() >= publish_from_ms_))
        publish_waiting(client);
    if (clock_.utc_ms() - last_status_ms_ >= status_interval_ms)
        publish_status(client, true);
}

void mqtt_forwarder::publish_waiting(mqtt_client& client) {
    const QByteArray record_topic =
        topic(session_settings_, session_settings_.station.toUtf8(), "record");
    while (int(in_flight_.size()) < publish_window) {
        forward_outbox::entry e;
        if (!outbox_.next_after(last_published_, &e))
            break;
        // Always under the station's present name: the office acknowledges on that name.
        const QByteArray message = record_as_sent(e.message, session_settings_.station, session_id_,
                                                  e.seq, outbox_.first_waiting());
        const int mid = client.publish(record_topic, message, false);
        if (mid < 0)
            break; // the connection is going; the session notices and reconnects
        in_flight_[mid] = e.seq;
        last_published_ = e.seq;
    }
}

void mqtt_forwarder::on_message(const QByteArray& message_topic, const QByteArray& payload) {
    office_ack ack;
    if (message_topic != topic(session_settings_, session_settings_.station.toUtf8(), "ack") ||
        !read_office_ack(payload, &ack) || ack.station != session_settings_.station)
        return;
    if (ack.id != session_id_)
        return; // meant for another station of the same name
    if (!ack.refused.isEmpty()) {
        if (office_refusal_.copy() != ack.refused) {
            office_refusal_.assign(ack.refused);
            print(QStringLiteral("the office refused the records: ") + ack.refused.left(300));
            Q_EMIT status_changed();
        }
        return;
    }
    if (!office_refusal_.copy().isEmpty()) {
        office_refusal_.assign(QString());
        Q_EMIT status_changed();
    }
    if (!ack.held.isEmpty()) { // from collectors that share the records
        for (qint64 seq : qAsConst(ack.held))
            records_sent_ += outbox_.mark_delivered(seq) ? 1 : 0;
        update_length();
        return;
    }
    office_heard_ = true;
    if (ack.seq >= outbox_.next_seq()) {
        // The office holds numbers this outbox never gave: it was deleted and began again.
        print(QStringLiteral("the office has records up to number %1, beyond this outbox's "
                             "numbering (was Outbox/ deleted?); the waiting records are numbered "
                             "after it")
                  .arg(ack.seq));
        outbox_.renumber_after(ack.seq);
        last_published_ = 0;
        return;
    }
    records_sent_ += outbox_.mark_delivered_through(ack.seq);
    if (ack.resend && last_published_ > ack.seq)
        last_published_ = ack.seq;
    update_length();
}

// The status goes out at each connection and then when something in it changed, at most every
// few seconds.
void mqtt_forwarder::publish_status(mqtt_client& client, bool online) {
    forward_status status;
    status.station = session_settings_.station;
    status.station_id = session_id_;
    status.last_seq = outbox_.next_seq() - 1;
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
    // The broker has it; the record stays in the outbox until the office has it too.
    in_flight_.erase(mid);
}

void mqtt_forwarder::on_lost() {
    in_flight_.clear();
    last_published_ = 0;
    status_mid_ = -1;
    office_heard_ = false;
    publish_from_ms_ = 0;
}

void mqtt_forwarder::on_closing(mqtt_client& client) {
    outbox_.flush();
    publish_status(client, false);
    // The broker's acknowledgements of records still on their way are worth waiting for too.
    QElapsedTimer waited;
    waited.start();
    while ((!status_acked_ || !in_flight_.empty()) && waited.elapsed() < goodbye_ack_timeout_ms &&
           client.loop(50)) {
    }
    outbox_.flush();
}
