// orva_collect: the office copy of each station's log, from record messages. The store is
// tested on its own for the cases, the program against a real broker as the office runs it.

#include "collector_process.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "office_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray record(const QString& station, int number, const QStringList& names = {"Level", "Temp"},
                  const QString& date = QStringLiteral("1 Mar 2024"),
                  const QString& file = "a.csv") {
    QJsonArray columns;
    QString line = QStringLiteral("%1,%2, 10:%3:00")
                       .arg(number)
                       .arg(date)
                       .arg(number % 60, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < names.size(); ++i) {
        columns.append(QJsonObject{{"col", QString(QLatin1Char(char('D' + i)))},
                                   {"name", names.at(i)},
                                   {"unit", QStringLiteral("u%1").arg(i)},
                                   {"value", number + i}});
        line += QStringLiteral(",%1.000000").arg(number + i);
    }
    return QJsonDocument(QJsonObject{{"station", station},
                                     {"record", number},
                                     {"file", file},
                                     {"time", QJsonValue()},
                                     {"line", line},
                                     {"columns", columns}})
        .toJson(QJsonDocument::Compact);
}

struct store_rig {
    QTemporaryDir dir;
    QStringList printed;
    std::unique_ptr<office_store> store;
    store_rig() { reopen(); }
    void reopen() {
        store =
            std::make_unique<office_store>(dir.path(), [this](const QString& t) { printed << t; });
    }
    QList<QByteArray> lines(const QString& station) const {
        return collector_process::lines(dir.path(), station);
    }
};

} // namespace

class tst_collector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_station_gets_its_log_in_the_recorders_format() {
        store_rig rig;
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0)), office_store::written);
        QCOMPARE(rig.store->add("dam-2", record("dam-2", 0, {"Head"})), office_store::written);
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 1)), office_store::written);
        QCOMPARE(rig.lines("dam-1"),
                 (QList<QByteArray>{"Record,Date,Time,Level,Temp,",
                                    "0,1 Mar 2024, 10:00:00,0.000000,1.000000",
                                    "1,1 Mar 2024, 10:01:00,1.000000,2.000000"}));
        QCOMPARE(rig.lines("dam-2").size(), 2);
        // CR LF as the recorder writes them.
        QFile csv(rig.dir.path() + QStringLiteral("/dam-1/LOG/dam-1.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.readAll().endsWith(",2.000000\r\n"));
    }

    // What orva_plot reads to chart the office copy.
    void the_viewer_finds_the_log_names_and_units() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        QFile config(rig.dir.path() + QStringLiteral("/dam-1/Config/config.xml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("Filename=\"dam-1.csv\""));
        QFile vars(rig.dir.path() + QStringLiteral("/dam-1/Config/varlist.xml"));
        QVERIFY(vars.open(QIODevice::ReadOnly));
        const QByteArray text = vars.readAll();
        QVERIFY(text.contains("col=\"D\""));
        QVERIFY(text.contains("name=\"Level\""));
        QVERIFY(text.contains("units=\"u1\""));
    }

    void copies_are_dropped_also_after_a_restart() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        rig.store->add("dam-1", record("dam-1", 1));
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 1)), office_store::duplicate);
        rig.reopen();
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0)), office_store::duplicate);
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 2)), office_store::written);
        QCOMPARE(rig.lines("dam-1").size(), 4); // one header, three records
    }

    // Record numbers start again at 0 when logging starts again into the same file.
    void a_number_seen_before_with_another_time_is_a_new_record() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0, {"Level", "Temp"}, "2 Mar 2024")),
                 office_store::written);
        QCOMPARE(rig.lines("dam-1").size(), 3);
    }

    void new_names_bring_a_new_header() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        rig.store->add("dam-1", record("dam-1", 1, {"Level", "Temp", "Head"}));
        rig.reopen();
        rig.store->add("dam-1", record("dam-1", 2, {"Level", "Temp", "Head"}));
        const QList<QByteArray> lines = rig.lines("dam-1");
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(2), QByteArray("Record,Date,Time,Level,Temp,Head,"));
        QVERIFY(!lines.at(4).startsWith("Record"));
    }

    void unusable_messages_are_rejected_data() {
        QTest::addColumn<QString>("topic_station");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("not JSON") << "dam-1" << QByteArray("{\"station\":");
        QTest::newRow("station differs from the topic") << "dam-1" << record("dam-2", 0);
        QTest::newRow("a path as station") << ".." << record("..", 0);
        QTest::newRow("no line") << "dam-1" << QByteArray("{\"station\":\"dam-1\",\"record\":0}");
        QTest::newRow("a line break in the line")
            << "dam-1" << QByteArray("{\"station\":\"dam-1\",\"line\":\"0,a\\r\\nRecord,x\"}");
    }
    void unusable_messages_are_rejected() {
        QFETCH(QString, topic_station);
        QFETCH(QByteArray, payload);
        store_rig rig;
        QCOMPARE(rig.store->add(topic_station, payload), office_store::rejected);
        QVERIFY(rig.printed.join(QLatin1Char('\n')).contains(QLatin1String("rejected")));
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void help_explains_the_program() {
        QProcess p;
        p.start(collector_process::program(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (const char* text :
             {"FOLDER", "--host", "--port", "--cafile", "--user", "--password-file", "--prefix",
              "--client-id", "--share", "<station>/LOG/<station>.csv"})
            QVERIFY2(help.contains(QLatin1String(text)), text);
    }

    void the_program_collects_from_a_broker() {
        QTemporaryDir office;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office.path()), qPrintable(collector.output()));

        mqtt_endpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = broker.port();
        e.client_id = QStringLiteral("test-station");
        mqtt_client station(e);
        int acks = 0;
        station.on_published = [&acks](int) { ++acks; };
        QCOMPARE(station.connect(5000), QString());
        for (int i = 0; i < 3; ++i)
            station.publish("test/dam-1/record", record("dam-1", i), false);
        station.publish("test/dam-1/record", record("dam-1", 1), false); // sent again
        station.publish("test/dam-1/status", "{\"station\":\"dam-1\",\"state\":\"offline\"}", true);
        QVERIFY(QTest::qWaitFor(
            [&] {
                station.loop(10);
                return acks == 5;
            },
            20000));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector.output().contains(QLatin1String("dam-1: offline")); },
                     20000),
                 qPrintable(collector.output()));
        QCOMPARE(collector_process::records(office.path(), "dam-1").size(), 3);

        // While the collector is down the broker keeps its records.
        collector.stop();
        QVERIFY(collector.output().contains(QLatin1String("3 records written, 1 copies dropped")));
        station.publish("test/dam-1/record", record("dam-1", 3), false);
        QVERIFY(QTest::qWaitFor(
            [&] {
                station.loop(10);
                return acks == 6;
            },
            20000));
        QVERIFY(collector.start(broker.port(), office.path()));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office.path(), "dam-1").size() == 4; },
                     20000),
                 qPrintable(collector.output()));
        station.disconnect(1000);
    }
};

QTEST_GUILESS_MAIN(tst_collector)
#include "tst_collector.moc"
