// Config/forward.xml, the names it accepts, and the JSON messages forwarding publishes.

#include "forward_settings.h"
#include "record_message.h"
#include "file_permissions.h"
#include "test_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <ctime>

namespace {

// Parses the bytes and returns the top-level object. On a parse error it only logs a warning, and
// object() of the failed document is an empty QJsonObject, so a bad message makes the caller's
// comparisons fail instead of stopping the test here.
QJsonObject json(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", text.constData());
    return d.object();
}

// Runs the test body in another time zone.
struct time_zone {
    // Saves the current TZ text, then switches the process to the given zone. The destructor puts
    // the saved text back, so each test's zone ends with its scope.
    explicit time_zone(const char* tz)
        : previous_(qgetenv("TZ")) {
        qputenv("TZ", tz);
        // tzset makes the C library reread TZ. Without it, local-time conversion could keep using
        // the zone read earlier, and the expected offsets would not match.
        tzset();
    }
    ~time_zone() {
        qputenv("TZ", previous_);
        tzset();
    }
    // TZ as it was before construction; empty when TZ was not set.
    QByteArray previous_;
};

// A record that several tests share. In Berlin (UTC+1 in winter), its UTC seconds come out as
// local 11:20:30, the time written in its line text. Column E holds NaN so that a missing value
// can be checked.
logged_record own_record() {
    logged_record r;
    r.file = QStringLiteral("20231212_1020.csv");
    r.number = QStringLiteral("12");
    r.utc_seconds = 1702376430; // 12 Dec 2023 10:20:30 UTC
    r.line = "12,12 Dec 2023, 11:20:30,1.500000,nan";
    r.columns = {
        {QStringLiteral("D"), QStringLiteral("Level"), QStringLiteral("m"), 1.5},
        {QStringLiteral("E"), QStringLiteral("Temp"), QStringLiteral("degC"), std::nan("")}};
    return r;
}

} // namespace

class tst_forward_settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sets every field away from its default. User and password contain &, ", < and >, so equality
    // after reading shows that XML escaping round-trips. It also checks that the file begins with
    // the ForwardConfig doctype. A write returns 0 on success.
    void settings_read_back_as_written() {
        test_home home;
        forward_settings s;
        s.enabled = true;
        s.host = QStringLiteral("broker.example");
        s.port = 8883;
        s.tls = true;
        s.ca_file = QStringLiteral("/etc/ssl/office-ca.crt");
        s.user = QStringLiteral("dam & co");
        s.password = QStringLiteral("p\"w<d>");
        s.prefix = QStringLiteral("company/orva");
        s.station = QStringLiteral("dam-07");
        QCOMPARE(write_forward_settings(forward_settings_path(), s), 0);
        QVERIFY(read_forward_settings(forward_settings_path()) == s);
        QVERIFY(
            home.read(QStringLiteral("Config/forward.xml")).startsWith("<!DOCTYPE ForwardConfig>"));
    }

    void the_file_is_private_to_its_owner() {
        test_home home;
        // Even over a file that others could read.
        home.write(QStringLiteral("Config/forward.xml"), "<main/>");
        // Gives the old file read access for others before writing. The check below then shows
        // that writing also narrows an existing file's permissions, not only those of a newly
        // created file.
        QFile::setPermissions(home.file(QStringLiteral("Config/forward.xml")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        forward_settings s;
        s.password = QStringLiteral("secret");
        QCOMPARE(write_forward_settings(forward_settings_path(), s), 0);
        QVERIFY(private_to_owner(forward_settings_path()));
    }

    void a_missing_file_or_attribute_keeps_the_defaults() {
        test_home home;
        // With no file at all, reading gives a default-constructed forward_settings.
        QVERIFY(read_forward_settings(forward_settings_path()) == forward_settings());
        home.write(QStringLiteral("Config/forward.xml"),
                   "<main><forward Enabled=\"1\" Host=\"h\" Prefix=\"\"/></main>");
        // Only the attributes given change the defaults. Port is absent, so it stays 1883. The
        // empty Prefix attribute is treated like a missing one, so the prefix stays "orva" rather
        // than becoming empty.
        const forward_settings s = read_forward_settings(forward_settings_path());
        QVERIFY(s.enabled);
        QCOMPARE(s.host, QStringLiteral("h"));
        QCOMPARE(s.port, 1883);
        QCOMPARE(s.prefix, QStringLiteral("orva"));
    }

    // Each row pairs a station with a prefix and says whether forward_settings_problem returns an
    // empty text. Stations are rejected when empty, when they contain '/', '+' or a space, when
    // they equal "..", or at 65 characters. A prefix may hold '/' between levels but not '#', an
    // empty level or a trailing '/', and "$SYS" is rejected.
    void problems_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "dam-07"
                               << "orva" << true;
        QTest::newRow("dots and underscores") << "Dam_7.north"
                                              << "company/orva/site" << true;
        QTest::newRow("empty station") << ""
                                       << "orva" << false;
        QTest::newRow("topic separator") << "dam/07"
                                         << "orva" << false;
        QTest::newRow("wildcard") << "dam+"
                                  << "orva" << false;
        QTest::newRow("path up") << ".."
                                 << "orva" << false;
        QTest::newRow("space") << "dam 7"
                               << "orva" << false;
        QTest::newRow("too long") << QString(65, QLatin1Char('a')) << "orva" << false;
        QTest::newRow("prefix wildcard") << "dam"
                                         << "orva/#" << false;
        QTest::newRow("prefix empty level") << "dam"
                                            << "orva//x" << false;
        QTest::newRow("prefix ends in slash") << "dam"
                                              << "orva/" << false;
        QTest::newRow("prefix system topic") << "dam"
                                             << "$SYS" << false;
    }
    // Enabled is on and a host is set, so only station and prefix can make the problem text
    // non-empty.
    void problems() {
        QFETCH(QString, station);
        QFETCH(QString, prefix);
        QFETCH(bool, usable);
        forward_settings s;
        s.enabled = true;
        s.host = QStringLiteral("localhost");
        s.station = station;
        s.prefix = prefix;
        QCOMPARE(forward_settings_problem(s).isEmpty(), usable);
    }

    // Each step fixes the field checked before it, so that the next assertion is about a new
    // field. An empty host names "host", port 0 names "port", and TLS with a CA path that does not
    // exist names "CA file".
    void host_port_and_tls_file_are_needed() {
        forward_settings s;
        s.station = QStringLiteral("dam");
        QVERIFY(forward_settings_problem(s).contains(QLatin1String("host")));
        s.host = QStringLiteral("localhost");
        s.port = 0;
        QVERIFY(forward_settings_problem(s).contains(QLatin1String("port")));
        s.port = 8883;
        s.tls = true;
        s.ca_file = QStringLiteral("/no/such/ca.crt");
        QVERIFY(forward_settings_problem(s).contains(QLatin1String("CA file")));
    }

    void a_record_message_carries_the_record() {
        // In Berlin the expected time is local 11:20:30 with a +01:00 offset, worked out from
        // own_record's UTC seconds.
        time_zone berlin("Europe/Berlin");
        const QJsonObject m = json(record_message(QStringLiteral("dam-07"), own_record()));
        QCOMPARE(m.value(QLatin1String("station")).toString(), QStringLiteral("dam-07"));
        // The record number is held as the text "12" but must appear in the JSON as the integer
        // 12.
        QCOMPARE(m.value(QLatin1String("record")).toInt(), 12);
        QCOMPARE(m.value(QLatin1String("file")).toString(), QStringLiteral("20231212_1020.csv"));
        QCOMPARE(m.value(QLatin1String("time")).toString(),
                 QStringLiteral("2023-12-12T11:20:30+01:00"));
        QCOMPARE(m.value(QLatin1String("line")).toString(),
                 QStringLiteral("12,12 Dec 2023, 11:20:30,1.500000,nan"));
        const QJsonArray columns = m.value(QLatin1String("columns")).toArray();
        QCOMPARE(columns.size(), 2);
        const QJsonObject level = columns.at(0).toObject();
        QCOMPARE(level.value(QLatin1String("col")).toString(), QStringLiteral("D"));
        QCOMPARE(level.value(QLatin1String("name")).toString(), QStringLiteral("Level"));
        QCOMPARE(level.value(QLatin1String("unit")).toString(), QStringLiteral("m"));
        QCOMPARE(level.value(QLatin1String("value")).toDouble(), 1.5);
        // A value that did not arrive.
        QVERIFY(columns.at(1).toObject().value(QLatin1String("value")).isNull());
    }

    // Each row gives UTC seconds, a zone and the expected local ISO text. UTC is written +00:00,
    // not Z. 1689157230 is 10:20:30 UTC, which is 12:20:30 at Berlin's summer +02:00. 1702376430
    // is 10:20:30 UTC, which is 07:20:30 at −03:00 and 15:50:30 at the half-hour offset +05:30.
    void times_carry_their_offset_data() {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<qint64>("utc");
        QTest::addColumn<QString>("iso");
        QTest::newRow("UTC is +00:00, not Z")
            << QByteArray("UTC") << qint64(1702376430) << "2023-12-12T10:20:30+00:00";
        QTest::newRow("summer time")
            << QByteArray("Europe/Berlin") << qint64(1689157230) << "2023-07-12T12:20:30+02:00";
        QTest::newRow("west of Greenwich")
            << QByteArray("America/Sao_Paulo") << qint64(1702376430) << "2023-12-12T07:20:30-03:00";
        QTest::newRow("half hours")
            << QByteArray("Asia/Kolkata") << qint64(1702376430) << "2023-12-12T15:50:30+05:30";
    }
    void times_carry_their_offset() {
        QFETCH(QByteArray, tz);
        QFETCH(qint64, utc);
        QFETCH(QString, iso);
        // The zone lasts until the end of this row, and its destructor restores TZ before the next
        // row.
        time_zone zone(tz.constData());
        logged_record r = own_record();
        r.utc_seconds = utc;
        QCOMPARE(
            json(record_message(QStringLiteral("s"), r)).value(QLatin1String("time")).toString(),
            iso);
    }

    // Records from the dial-out and the import carry their own date and time texts.
    void external_records_read_their_date_and_time_data() {
        // Accepted date forms are year-month-day, day month-name year, and that form preceded by a
        // weekday. A time with a leading space is still read. An empty time or an unreadable date
        // gives a null time, yet the record is still sent. A number that is not numeric, such as
        // "A7", is sent as a string instead of an integer.
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QJsonValue>("record");
        QTest::addColumn<QJsonValue>("iso");
        QTest::newRow("remote logger") << "41"
                                       << "2023-12-12"
                                       << "10:20:30" << QJsonValue(41)
                                       << QJsonValue(QStringLiteral("2023-12-12T10:20:30+00:00"));
        QTest::newRow("an Orva log") << "3"
                                     << "12 Dec 2023"
                                     << " 10:20:30" << QJsonValue(3)
                                     << QJsonValue(QStringLiteral("2023-12-12T10:20:30+00:00"));
        QTest::newRow("the fixed columns")
            << "3"
            << "Tue, 12 Dec 2023"
            << "10:20:30" << QJsonValue(3)
            << QJsonValue(QStringLiteral("2023-12-12T10:20:30+00:00"));
        QTest::newRow("no time") << "7"
                                 << "2023-12-12"
                                 << "" << QJsonValue(7) << QJsonValue();
        QTest::newRow("not a date")
            << "A7"
            << "yesterday"
            << "10:20:30" << QJsonValue(QStringLiteral("A7")) << QJsonValue();
    }
    void external_records_read_their_date_and_time() {
        QFETCH(QString, number);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QJsonValue, record);
        QFETCH(QJsonValue, iso);
        // Under UTC every time that is read gets the offset +00:00.
        time_zone utc("UTC");
        logged_record r = own_record();
        // With utc_seconds at -1, an expected time can only come from date_text and time_text.
        r.utc_seconds = -1;
        r.number = number;
        r.date_text = date;
        r.time_text = time;
        const QJsonObject m = json(record_message(QStringLiteral("s"), r));
        QCOMPARE(m.value(QLatin1String("record")), record);
        QCOMPARE(m.value(QLatin1String("time")), iso);
    }

    // last_record is a complete record message, and the status must embed it as a nested JSON
    // object, since its record number is read through toObject(). The sensor's fourth number is
    // checked as crc_failures.
    void status_and_last_will() {
        forward_status s;
        s.station = QStringLiteral("dam-07");
        s.state = QStringLiteral("online");
        s.utc_seconds = 1702376430;
        s.records = 40;
        s.outbox = 2;
        s.last_record = record_message(QStringLiteral("dam-07"), own_record());
        s.sensors = {{QStringLiteral("1"), 1, 2, 3, 4}};
        const QJsonObject m = json(status_message(s));
        QCOMPARE(m.value(QLatin1String("state")).toString(), QStringLiteral("online"));
        QCOMPARE(m.value(QLatin1String("records")).toInt(), 40);
        QCOMPARE(m.value(QLatin1String("outbox")).toInt(), 2);
        QCOMPARE(
            m.value(QLatin1String("last_record")).toObject().value(QLatin1String("record")).toInt(),
            12);
        const QJsonObject sensor = m.value(QLatin1String("sensors")).toArray().at(0).toObject();
        QCOMPARE(sensor.value(QLatin1String("address")).toString(), QStringLiteral("1"));
        QCOMPARE(sensor.value(QLatin1String("crc_failures")).toInt(), 4);
        // The last will is a separate message holding only what is checked here: state "offline"
        // and the station name.
        const QJsonObject will = json(last_will_message(QStringLiteral("dam-07")));
        QCOMPARE(will.value(QLatin1String("state")).toString(), QStringLiteral("offline"));
        QCOMPARE(will.value(QLatin1String("station")).toString(), QStringLiteral("dam-07"));
    }
};

QTEST_GUILESS_MAIN(tst_forward_settings)
#include "tst_forward_settings.moc"
