// orva_collect --database: the office database in a real PostgreSQL server that the test makes
// in a temporary folder, fed by real stations through a real broker.

#include "collector_process.h"
#include "database_schema.h"
#include "forward_settings.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "office_database.h"
#include "postgres_server.h"
#include "test_forward_settings.h"
#include "test_home.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds one record for a station with two columns: D carries number * 0.5 under the given name
// and units, and E ("Temp", degC) gets no value set, which the tests expect stored as NULL.
office_database::record a_record(const QString& station, int number,
                                 const QString& name = QStringLiteral("Level"),
                                 const QString& units = QStringLiteral("m")) {
    office_database::record r;
    r.station = station;
    r.station_id = QStringLiteral("id1");
    r.number = number;
    // The minute is number % 60 at UTC+1, so record 2 is 10:02 local and 09:02 UTC, as the records
    // test reads back.
    r.time = QDateTime(QDate(2024, 3, 1), QTime(10, number % 60), Qt::OffsetFromUTC, 3600);
    // For number 2 this gives "2,1 Mar 2024, 10:02:00,1.000000,nan": number, local time with a
    // zero-padded minute, the value to six decimals, and nan for E.
    r.line = QStringLiteral("%1,1 Mar 2024, 10:%2:00,%3,nan")
                 .arg(number)
                 .arg(number % 60, 2, 10, QLatin1Char('0'))
                 .arg(number * 0.5, 0, 'f', 6)
                 .toUtf8();
    office_database::column level;
    level.col = QStringLiteral("D");
    level.name = name;
    level.units = units;
    level.value = number * 0.5;
    level.has_value = true;
    office_database::column missing;
    missing.col = QStringLiteral("E");
    missing.name = QStringLiteral("Temp");
    missing.units = QStringLiteral("degC");
    r.columns = {level, missing};
    return r;
}

// A station process of its own, in a folder tree of its own (forward_station.cpp).
struct station_process {
    test_home home;
    QProcess process;
    // Holds everything read so far, because readAll drains the process buffer and later output()
    // calls still need the earlier text.
    QByteArray said;

    station_process(int port, const QString& name, int records, bool until_sent) {
        // The settings file must exist before the process starts, since it carries the broker port
        // and station name the station uses.
        write_forward_settings(forward_settings_path(), test_forward_settings(port, name));
        // Merged so output() sees stderr as well as stdout in failure messages and "sent" checks.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The record count is the first argument; --until-sent is added only when asked.
        QStringList arguments{QString::number(records)};
        if (until_sent)
            arguments << QStringLiteral("--until-sent");
        process.start(QStringLiteral(ORVA_BIN_DIR "/tests/integration/forward_station"), arguments);
    }
    // Killing and waiting keeps a station from outliving its test and sending to the next test's
    // broker.
    ~station_process() {
        process.kill();
        process.waitForFinished();
    }
    QByteArray output() {
        said += process.readAll();
        return said;
    }
    // Its log lines as the office should hold them.
    QStringList lines() const {
        // Skips empty lines and the header starting "Record," and strips a trailing \r, so a CRLF
        // log compares equal to the lines the database holds.
        QStringList found;
        for (const QByteArray& l : home.read(QStringLiteral("LOG/station.csv")).split('\n'))
            if (!l.isEmpty() && !l.startsWith("Record,"))
                found << QString::fromUtf8(l.chopped(l.endsWith('\r') ? 1 : 0));
        return found;
    }
};

} // namespace

class tst_collector_database : public QObject {
    Q_OBJECT

    postgres_server server_;

private Q_SLOTS:
    void initTestCase() {
        // When missing() names something the server needs, the whole test case is skipped rather
        // than failed.
        if (!server_.missing().isEmpty())
            QSKIP(qPrintable(server_.missing()));
        // The server log is printed if it will not start, which is the only clue to what went
        // wrong.
        QVERIFY2(server_.start(), qPrintable(server_.log()));
    }
    void init() {
        // Every test begins with an empty database.
        server_.query(QStringLiteral("DROP SCHEMA public CASCADE"));
        server_.query(QStringLiteral("CREATE SCHEMA public"));
    }

    // The collector makes its tables in an empty database, finds them the next time, and
    // leaves alone tables a newer collector made.
    void the_schema_is_made_in_an_empty_database() {
        // Collects the collector's messages so a failed check can show them.
        QStringList printed;
        office_database db(server_.uri(), QString(), [&](const QString& t) { printed << t; });
        QVERIFY2(db.open(), qPrintable(printed.join(QLatin1Char('\n'))));
        // The first open must write exactly one schema row holding the current
        // database_schema_version and create the six objects listed below.
        QCOMPARE(server_.query(QStringLiteral("SELECT version FROM orva_schema")),
                 QStringList{QString::number(database_schema_version)});
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                     "'public' ORDER BY table_name")),
                 (QStringList{"columns", "named_values", "orva_schema", "record_values", "records",
                              "stations"}));
        // A second open against the existing tables must succeed without adding another schema
        // row.
        office_database again(server_.uri(), QString(), [&](const QString& t) { printed << t; });
        QVERIFY(again.open());
        QCOMPARE(server_.value(QStringLiteral("SELECT count(*) FROM orva_schema")),
                 QStringLiteral("1"));

        // A version above the collector's own stands for a newer collector; open must refuse and
        // say so in its messages.
        server_.query(QStringLiteral("UPDATE orva_schema SET version = 99"));
        office_database older(server_.uri(), QString(), [&](const QString& t) { printed << t; });
        QVERIFY(!older.open());
        QVERIFY2(printed.join(QLatin1Char('\n')).contains(QLatin1String("newer orva_collect")),
                 qPrintable(printed.join(QLatin1Char('\n'))));
    }

    // Written twice, in one batch or in two: one row, and its values once.
    void a_record_written_twice_stays_one_row() {
        QStringList printed;
        office_database db(server_.uri(), QString(), [&](const QString& t) { printed << t; });
        // Record 1 twice in one batch, and record 2 once here and again in the next commit, covers
        // duplicates within a batch and across batches.
        db.queue(a_record(QStringLiteral("dam-1"), 1));
        db.queue(a_record(QStringLiteral("dam-1"), 1));
        db.queue(a_record(QStringLiteral("dam-1"), 2));
        QVERIFY2(db.commit(), qPrintable(printed.join(QLatin1Char('\n'))));
        db.queue(a_record(QStringLiteral("dam-1"), 2));
        QVERIFY(db.commit());
        // AT TIME ZONE 'UTC' shows the +01:00 time was stored as its instant: 10:01 local reads as
        // 09:01.
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT record_number, record_time AT TIME ZONE 'UTC', line FROM records "
                     "ORDER BY record_number")),
                 (QStringList{"1|2024-03-01 09:01:00|1,1 Mar 2024, 10:01:00,0.500000,nan",
                              "2|2024-03-01 09:02:00|2,1 Mar 2024, 10:02:00,1.000000,nan"}));
        // Four value rows, D and E per record, with E stored as NULL and nothing doubled by the
        // repeated queues.
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT col, value FROM record_values ORDER BY record_time, col")),
                 (QStringList{"D|0.5", "E|NULL", "D|1", "E|NULL"}));
        // One row per column per station, since the names and units never changed between records.
        QCOMPARE(server_.query(QStringLiteral("SELECT station, col, name, units FROM columns")),
                 (QStringList{"dam-1|D|Level|m", "dam-1|E|Temp|degC"}));
        QCOMPARE(server_.query(QStringLiteral("SELECT name, station_id FROM stations")),
                 QStringList{"dam-1|id1"});
    }

    // Names and units are data, whatever they hold; a change of names is a new row from the
    // time it happened, and the view names each value as it was named then.
    void names_go_in_as_text() {
        // An apostrophe in the station, quotes and SQL text in the name, and braces, quotes and a
        // backslash in the units must all come back byte for byte.
        const QString station = QStringLiteral("o'brien");
        const QString evil = QStringLiteral("x\"; DROP TABLE records; --");
        const QString units = QStringLiteral("{a,\"b\"}\\'");
        office_database db(server_.uri(), QString(), [](const QString&) {});
        db.queue(a_record(station, 1));
        db.queue(a_record(station, 2, evil, units));
        QVERIFY(db.commit());
        // Record 2 renames column D, so D has two rows ordered by valid_from: the old name, then
        // the new one.
        QCOMPARE(server_.query(QStringLiteral("SELECT name, units FROM columns WHERE col = 'D' "
                                              "ORDER BY valid_from")),
                 (QStringList{"Level|m", evil + QLatin1Char('|') + units}));
        // Both records still exist, so the name's SQL text did not act on the records table.
        QCOMPARE(server_.value(QStringLiteral("SELECT count(*) FROM records")),
                 QStringLiteral("2"));
        // The named_values view gives each value the name in force at its record time: Level for
        // record 1, the new name for record 2.
        QCOMPARE(
            server_.query(QStringLiteral("SELECT station, name FROM named_values WHERE col = "
                                         "'D' ORDER BY record_time")),
            (QStringList{station + QStringLiteral("|Level"), station + QLatin1Char('|') + evil}));
    }

    void a_password_in_the_uri_is_refused() {
        // uri_problem is checked without connecting; the test server's own URI must raise no
        // problem.
        QVERIFY(office_database::uri_problem(QStringLiteral("postgresql://u:secret@h/db"))
                    .contains(QLatin1String("password")));
        QVERIFY(office_database::uri_problem(server_.uri()).isEmpty());
        // The collector program itself must refuse such a URI at start-up, exiting with code 2 and
        // naming the password on stderr.
        QProcess p;
        p.start(collector_process::program(),
                {QStringLiteral("--database"), QStringLiteral("postgresql://u:secret@h/db"),
                 QStringLiteral("office")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("holds a password"));
    }

    // Two stations through a real broker: each record lands once, as the stations logged it;
    // a message sent twice is one row.
    void records_from_two_stations_land_once() {
        mosquitto_broker broker;
        QVERIFY(broker.start());
        QTemporaryDir office;
        collector_process collector;
        // The collector gets the broker port, an office folder and the database URI; its output is
        // shown if it fails to start.
        QVERIFY2(collector.start(broker.port(), office.path(),
                                 {QStringLiteral("--database"), server_.uri()}),
                 qPrintable(collector.output()));
        // With until_sent each station exits only once its records are acknowledged, so finishing
        // within 60 seconds means the collector acknowledged them all.
        station_process dam1(broker.port(), QStringLiteral("dam-1"), 4, true);
        station_process dam2(broker.port(), QStringLiteral("dam-2"), 3, true);
        QVERIFY2(dam1.process.waitForFinished(60000), dam1.output().constData());
        QVERIFY2(dam2.process.waitForFinished(60000), dam2.output().constData());
        QVERIFY(dam1.output().contains("sent"));
        QVERIFY(dam2.output().contains("sent"));
        // Acknowledged, so committed.
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT line FROM records WHERE station = 'dam-1' ORDER BY record_time")),
                 dam1.lines());
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT line FROM records WHERE station = 'dam-2' ORDER BY record_time")),
                 dam2.lines());
        // Seven matches the 4 + 3 records the two stations sent.
        QCOMPARE(server_.value(QStringLiteral("SELECT count(*) FROM record_values")),
                 QStringLiteral("7"));
        // Each station row has an id and, after the stations exited, an offline status.
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT name, station_id IS NOT NULL, last_status FROM stations ORDER BY "
                     "name")),
                 (QStringList{"dam-1|t|offline", "dam-2|t|offline"}));

        // An office client sending one record twice.
        mqtt_endpoint e;
        // A plain client on the same broker stands in for an office sender.
        e.host = QStringLiteral("127.0.0.1");
        e.port = broker.port();
        e.client_id = QStringLiteral("test-sender");
        mqtt_client sender(e);
        int acks = 0;
        // Each acknowledged publish bumps acks; the wait below needs two.
        sender.on_published = [&acks](int) { ++acks; };
        QCOMPARE(sender.connect(5000), QString());
        QJsonObject message{
            {"station", "dam-3"},
            {"record", 1},
            {"time", "2024-03-02T10:00:00+00:00"},
            {"line", "1,2 Mar 2024, 10:00:00,7.000000"},
            {"columns",
             QJsonArray{QJsonObject{{"col", "D"}, {"name", "Head"}, {"unit", "m"}, {"value", 7}}}}};
        const QByteArray payload = QJsonDocument(message).toJson(QJsonDocument::Compact);
        // The identical payload twice must still leave one row for dam-3.
        sender.publish("test/dam-3/record", payload, false);
        sender.publish("test/dam-3/record", payload, false);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The client only handles network traffic while loop runs, so acks arrive only
                // inside this wait.
                sender.loop(10);
                return acks == 2;
            },
            20000));
        QTRY_COMPARE_WITH_TIMEOUT(
            server_.value(QStringLiteral("SELECT count(*) FROM records WHERE station = 'dam-3'")),
            QStringLiteral("1"), 20000);
        // A short extra wait lets a late second insert show up before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(
            server_.value(QStringLiteral("SELECT count(*) FROM records WHERE station = 'dam-3'")),
            QStringLiteral("1"));
        sender.disconnect(1000);
    }

    // The database stops while stations send and starts again: the collector says so once,
    // acknowledges nothing meanwhile, and then every record lands once.
    void the_database_stopped_and_started_loses_and_doubles_nothing() {
        mosquitto_broker broker;
        QVERIFY(broker.start());
        QTemporaryDir office;
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office.path(),
                                 {QStringLiteral("--database"), server_.uri()}),
                 qPrintable(collector.output()));
        station_process dam1(broker.port(), QStringLiteral("dam-1"), 5, true);
        // dam-1's five records are written while the database is up.
        QVERIFY2(dam1.process.waitForFinished(60000), dam1.output().constData());

        // With the server down, dam-2 starts sending six records that the collector cannot commit.
        server_.stop();
        station_process dam2(broker.port(), QStringLiteral("dam-2"), 6, true);
        // Waits for the collector's first "database: " line, which reports the outage.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return collector.output().contains(QLatin1String("database: ")); }, 30000),
            qPrintable(collector.output()));
        // Leaves time for a wrong acknowledgement to reach dam-2 before checking that none came.
        QTest::qWait(1500);
        QVERIFY(!dam2.output().contains("sent")); // nothing acknowledged while it is down
        QVERIFY2(server_.start(), qPrintable(server_.log()));
        // After the restart dam-2 can only finish once its records are committed and acknowledged.
        QVERIFY2(dam2.process.waitForFinished(90000),
                 qPrintable(collector.output() + dam2.output()));
        QVERIFY(dam2.output().contains("sent"));

        QTRY_VERIFY2_WITH_TIMEOUT(
            collector.output().contains(QLatin1String("database: writing again")),
            qPrintable(collector.output()), 20000);
        // The outage message appears once, however long the database stayed down.
        QCOMPARE(collector.output().count(QLatin1String("records are not acknowledged")), 1);
        QCOMPARE(server_.query(QStringLiteral(
                     "SELECT line FROM records WHERE station = 'dam-2' ORDER BY record_time")),
                 dam2.lines());
        // Eleven is dam-1's 5 plus dam-2's 6: nothing lost and nothing doubled by resending.
        QCOMPARE(server_.value(QStringLiteral("SELECT count(*) FROM records")),
                 QStringLiteral("11"));
        // The office folder also holds dam-2's six records, read back through
        // collector_process::records.
        QCOMPARE(collector_process::records(office.path(), "dam-2").size(), 6);
    }
};

QTEST_GUILESS_MAIN(tst_collector_database)
#include "tst_collector_database.moc"
