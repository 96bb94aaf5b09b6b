// orva_collect: the office end of forwarding. Subscribes to the records that Orva recorders
// publish on <prefix>/<station>/record and writes each station's log (see office_store.h).

#include "forward_settings.h"
#include "mqtt_session.h"
#include "office_database.h"
#include "office_store.h"
#include "record_message.h"
#include "termination_signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Shown by --help as the application's description; the program itself reads none of it.
const char* const description =
    "Collects the records that Orva recorders forward to an MQTT broker and writes one log file\n"
    "per station, in the recorder's own CSV format:\n"
    "  FOLDER/<station>/LOG/<station>.csv\n"
    "with FOLDER/<station>/Config/config.xml and varlist.xml beside it, so that a spreadsheet\n"
    "reads the CSV and orva_plot charts it (ORVA_HOME=FOLDER/<station> orva_plot p=1).\n"
    "\n"
    "When a station's columns change, a new file <station>-<date>.csv begins, and config.xml\n"
    "names it.\n"
    "\n"
    "It subscribes to <prefix>/+/record at QoS 1 with a lasting session (the broker keeps the\n"
    "records that arrive while the collector is down, as long as it runs with the same client\n"
    "id), writes each record once and in the station's order (copies sent again after an outage\n"
    "are dropped), and reports stations going online and offline from <prefix>/+/status. Once\n"
    "records are on the disk it acknowledges them on <prefix>/<station>/ack (retained): a\n"
    "station keeps every record until then, and sends again what the office lacks. A station\n"
    "name belongs to the first station (by its id) that used it; records of a second station\n"
    "with the same name are refused, and both sides say so. Messages over 1 MB, records of more\n"
    "than 240 columns and lines that are no record are rejected. Every console line begins with\n"
    "its time (ISO 8601 with the offset from UTC).\n"
    "\n"
    "With --database, every record also goes into PostgreSQL (tables stations, columns,\n"
    "records, record_values and the view named_values, made and upgraded by the collector),\n"
    "each once; records are acknowledged only once the database has committed them. While the\n"
    "database is down the collector says so once, leaves the records in the broker and the\n"
    "stations, and goes on when it is back. --no-csv leaves the CSV copies out (FOLDER then\n"
    "keeps only each station's Config/station.xml).\n"
    "\n"
    "The password is read from the file given with --password-file (first line), or from the\n"
    "environment variable ORVA_COLLECT_PASSWORD; the database's from --database-password-file,\n"
    "ORVA_DATABASE_PASSWORD or libpq's own ~/.pgpass; never from the command line, where other\n"
    "users could see it. Ctrl+C or SIGTERM stops the collector cleanly.";

// Prefixes each line with the current local time and its UTC offset, then flushes at once so a
// pipe or log file gets every line as it happens. The same printer goes to office_database,
// office_store and mqtt_session, so all console lines share this form.
void print_line(const QString& text) {
    const QString line =
        iso_time_with_offset(QDateTime::currentDateTime()) + QLatin1Char(' ') + text;
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The longest time between flushes while messages keep arriving on every turn; see hooks.turn.
constexpr qint64 flush_interval_ms = 200;

// Milliseconds of the monotonic clock. Its origin is arbitrary, so only differences mean anything,
// and a change of the wall clock does not upset the flush and retry timing built on it.
qint64 steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// <prefix>/<station>/<leaf> -> station, or empty.
QString station_of(const QByteArray& topic, const QByteArray& prefix, const char* leaf) {
    // Example with prefix "orva" and leaf "record": the topic "orva/north/record" (17 bytes) gives
    // middle = mid(5, 17 - 4 - 1 - 7) = mid(5, 5) = "north". "orva/a/b/record" gives "a/b", which
    // holds a slash, so the result is empty. "other/north/record" fails the prefix test.
    const QByteArray tail = '/' + QByteArray(leaf);
    if (!topic.startsWith(prefix + '/') || !topic.endsWith(tail))
        return QString();
    const QByteArray middle =
        topic.mid(prefix.size() + 1, topic.size() - prefix.size() - 1 - tail.size());
    return middle.contains('/') ? QString() : QString::fromUtf8(middle);
}

} // namespace

// Checks the options first and leaves with 2 before anything connects. It then builds the store,
// the hooks and the session, runs Qt's event loop until a termination signal quits it, stops the
// session and prints the totals.
int main(int argc, char** argv) {
    catch_termination_signals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orva_collect"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    const QCommandLineOption host({QStringLiteral("H"), QStringLiteral("host")},
                                  QStringLiteral("The broker's host name or address (localhost)."),
                                  QStringLiteral("host"), QStringLiteral("localhost"));
    // Has no default value, so isSet tells whether the user gave a port; the default is chosen
    // below from whether TLS is on.
    const QCommandLineOption port(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("The broker's port (1883, or 8883 with --cafile)."), QStringLiteral("port"));
    const QCommandLineOption cafile(
        QStringLiteral("cafile"),
        QStringLiteral("TLS: the certificate authority that signed the broker's certificate."),
        QStringLiteral("file"));
    const QCommandLineOption user({QStringLiteral("u"), QStringLiteral("user")},
                                  QStringLiteral("The user name at the broker."),
                                  QStringLiteral("name"));
    const QCommandLineOption password_file(
        QStringLiteral("password-file"), QStringLiteral("A file whose first line is the password."),
        QStringLiteral("file"));
    const QCommandLineOption prefix(QStringLiteral("prefix"),
                                    QStringLiteral("The recorders' topic prefix (orva)."),
                                    QStringLiteral("prefix"), QStringLiteral("orva"));
    const QCommandLineOption client_id(
        QStringLiteral("client-id"),
        QStringLiteral("The collector's client id; the broker keeps its session under it "
                       "(orva_collect). Give each collector its own."),
        QStringLiteral("id"), QStringLiteral("orva_collect"));
    const QCommandLineOption share(
        QStringLiteral("share"),
        QStringLiteral("Share the records with the other collectors of this group (an MQTT "
                       "shared subscription): each record goes to one of them."),
        QStringLiteral("group"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("Also write every record into PostgreSQL at this libpq URI, e.g. "
                       "postgresql://office@localhost/orva (no password in it)."),
        QStringLiteral("uri"));
    const QCommandLineOption database_password_file(
        QStringLiteral("database-password-file"),
        QStringLiteral("A file whose first line is the database password."),
        QStringLiteral("file"));
    const QCommandLineOption no_csv(QStringLiteral("no-csv"),
                                    QStringLiteral("Write no CSV copies (with --database)."));
    parser.addOptions({host, port, cafile, user, password_file, prefix, client_id, share, database,
                       database_password_file, no_csv});
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("Where the stations' folders are written."));
    // Handles --help and unknown options itself, ending the program there.
    parser.process(app);

    // Errors go to stderr without the time prefix; the 2 it returns becomes main's exit code
    // through the "return fail(...)" callers.
    const auto fail = [](const QString& why) {
        std::fprintf(stderr, "orva_collect: %s\n", why.toLocal8Bit().constData());
        return 2;
    };
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give one FOLDER (see --help)"));
    const QString folder = parser.positionalArguments().first();
    const QString topic_prefix = parser.value(prefix);
    // An empty problem text means the prefix is usable; otherwise that text is the message.
    if (!topic_prefix_problem(topic_prefix).isEmpty())
        return fail(topic_prefix_problem(topic_prefix));

    mqtt_endpoint endpoint;
    endpoint.host = parser.value(host);
    endpoint.tls = parser.isSet(cafile);
    endpoint.ca_file = parser.value(cafile);
    // Example: with --cafile and no --port the port is 8883. "--port 70000" is out of range, and
    // "--port x" clears ok in toInt; either ends the program.
    endpoint.port = endpoint.tls ? 8883 : 1883;
    if (parser.isSet(port)) {
        bool ok = false;
        endpoint.port = parser.value(port).toInt(&ok);
        if (!ok || endpoint.port < 1 || endpoint.port > 65535)
            return fail(QStringLiteral("the port must be from 1 to 65535"));
    }
    endpoint.user = parser.value(user);
    // The environment gives the password unless --password-file is set. In that case only the
    // file's first line counts, with its CR and LF removed so that a file with Windows line ends
    // works.
    endpoint.password = qEnvironmentVariable("ORVA_COLLECT_PASSWORD");
    if (parser.isSet(password_file)) {
        QFile file(parser.value(password_file));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("can not read %1").arg(file.fileName()));
        endpoint.password =
            QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    endpoint.client_id = parser.value(client_id);
    // A lasting session: the broker keeps this client id's subscriptions and its QoS 1 messages
    // while the collector is away.
    endpoint.clean_session = false;

    std::unique_ptr<office_database> office_db;
    // Without a database, --no-csv would leave the records stored nowhere.
    if (parser.isSet(no_csv) && !parser.isSet(database))
        return fail(QStringLiteral("--no-csv needs --database"));
    if (parser.isSet(database)) {
        const QString uri = parser.value(database);
        // Refused when libpq can not parse the URI or when it holds a password.
        if (!office_database::uri_problem(uri).isEmpty())
            return fail(office_database::uri_problem(uri));
        QString db_password = qEnvironmentVariable("ORVA_DATABASE_PASSWORD");
        if (parser.isSet(database_password_file)) {
            QFile file(parser.value(database_password_file));
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("can not read %1").arg(file.fileName()));
            db_password = QString::fromUtf8(file.readLine())
                              .remove(QLatin1Char('\n'))
                              .remove(QLatin1Char('\r'));
        }
        // Made here but not yet connected; open() runs below, before the broker is reached.
        office_db = std::make_unique<office_database>(uri, db_password, print_line);
    }

    const QByteArray prefix_bytes = topic_prefix.toUtf8();
    // Example: --share g1 with prefix orva gives "$share/g1/orva/+/record", and without --share
    // "orva/+/record". Statuses are never shared, so each collector sees every station's status.
    const QByteArray subscription =
        (parser.isSet(share) ? "$share/" + parser.value(share).toUtf8() + '/' : QByteArray()) +
        prefix_bytes + "/+/record";
    const QByteArray status_subscription = prefix_bytes + "/+/status";

    // Everything below runs on the session's thread.
    office_store store(folder, print_line);
    store.set_shared(parser.isSet(share));
    // office_db is declared before store, so it is destroyed after it and the raw pointer stays
    // valid for the store's whole life. It is null without --database.
    store.set_database(office_db.get());
    store.set_csv(!parser.isSet(no_csv));
    mqtt_session::hooks hooks;
    // Runs on every connection, so a reconnect subscribes again.
    hooks.connected = [&](mqtt_client& client) {
        client.subscribe(subscription);
        client.subscribe(status_subscription);
    };
    int confirmed = 0;
    // Each connection brings two confirmations, one per subscription. The line is printed on the
    // second, e.g. at counts 2, 4 and 6 after reconnects.
    hooks.subscribed = [&] {
        if (++confirmed % 2 == 0) // both subscriptions of a connection
            print_line(QStringLiteral("subscribed to %1").arg(QString::fromUtf8(subscription)));
    };
    qint64 messages = 0; // counted, so that a turn without any is known
    // Records go to the store with their time of arrival. Any other topic is handled as a status,
    // and the store's answer is printed only when it is not empty.
    hooks.message = [&](const QByteArray& topic, const QByteArray& payload) {
        ++messages;
        const QString station = station_of(topic, prefix_bytes, "record");
        if (!station.isEmpty()) {
            store.add(station, payload, steady_ms());
            return;
        }
        const QString reporting = station_of(topic, prefix_bytes, "status");
        const QString state = store.status(reporting, payload, steady_ms());
        if (!state.isEmpty())
            print_line(QStringLiteral("%1: %2").arg(reporting, state));
    };
    // Acknowledgements go out after each turn's records are on the disk (and in the database).
    // While the database does not take them the collector leaves the broker, which keeps the
    // records in the collector's session, and tries the database again every few seconds.
    mqtt_session* session_ptr = nullptr;
    // True while the database refuses records; the broker connection stays off meanwhile.
    // next_database_try is the steady time of the next attempt.
    bool database_down = false;
    qint64 next_database_try = 0;
    // A burst (a backlog, many stations at once) is synced and committed in groups: when the
    // messages pause, and at least every 200 ms while they keep coming.
    qint64 messages_seen = 0;
    // Starts at 0, so the first turn after start sees far more than 200 ms since the last flush.
    qint64 last_flush_ms = 0;
    // Writes what the store gathered (and commits it to the database), then publishes one message
    // per acknowledgement. The last publish argument is true only for a plain acknowledgement, one
    // with no resend request, refusal or hold.
    const auto flush = [&](mqtt_client& client) {
        last_flush_ms = steady_ms();
        for (const office_ack& ack : store.flush(last_flush_ms))
            client.publish(prefix_bytes + '/' + ack.station.toUtf8() + "/ack",
                           office_ack_message(ack),
                           !ack.resend && ack.refused.isEmpty() && ack.held.isEmpty());
        // Done once per outage: the session goes off the broker and the first retry comes 2 s
        // later. session_ptr is set before session.start, so it is not null when any hook runs.
        if (store.database_failing() && !database_down) {
            database_down = true;
            next_database_try = steady_ms() + 2000;
            session_ptr->set_off();
        }
    };
    // A turn with no new message since the previous turn counts as a pause and flushes at once;
    // during a steady stream, flushes come at most 200 ms apart. Example: a backlog arriving on
    // every turn is acknowledged in groups every 200 ms, and the rest as soon as it stops.
    hooks.turn = [&](mqtt_client& client) {
        const bool pause = messages == messages_seen;
        messages_seen = messages;
        if (pause || steady_ms() - last_flush_ms >= flush_interval_ms)
            flush(client);
    };
    // The session's closing turn flushes too, so the records received last are also written and
    // acknowledged.
    hooks.closing = flush;
    // While the database is down, this tries it again at most every 2 s. When retry_database
    // succeeds, giving the endpoint again brings the session back to the broker, where the records
    // held back get their acknowledgements.
    hooks.idle_turn = [&] {
        if (!database_down || steady_ms() < next_database_try)
            return;
        next_database_try = steady_ms() + 2000;
        // What it held back goes in now; it is acknowledged once online again.
        if (store.retry_database()) {
            database_down = false;
            session_ptr->set_endpoint(endpoint);
        }
    };
    mqtt_session session(hooks, print_line);
    session_ptr = &session;
    // If the database can not be opened at start, the endpoint is not given here; idle_turn gives
    // it once the database answers.
    if (office_db && !office_db->open()) {
        database_down = true; // connects to the broker once the database works
    } else {
        session.set_endpoint(endpoint);
    }
    print_line(QStringLiteral("collecting %1 from %2 into %3")
                   .arg(QString::fromUtf8(subscription), endpoint.address(), folder));
    // Ctrl+C or SIGTERM only ends the event loop; stopping the session and printing the summary
    // follow below.
    on_termination_signal(&app, [&app] { app.quit(); });
    session.start();
    const int code = app.exec();
    session.stop();
    print_line(QStringLiteral("%1 records written, %2 copies dropped, %3 rejected, %4 refused")
                   .arg(store.written_count())
                   .arg(store.duplicate_count())
                   .arg(store.rejected_count())
                   .arg(store.refused_count()));
    return code;
}
