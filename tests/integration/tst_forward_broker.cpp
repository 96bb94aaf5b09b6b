// Forwarding against a real mosquitto broker on loopback: what arrives, in which order, through
// an outage, a broker crash and a kill, over TLS, with a wrong password, with a forward.xml that
// can't be used, and with two stations of one name.

#include "collector_process.h"
#include "import_worker.h"
#include "mosquitto_broker.h"
#include "mqtt_forwarder.h"
#include "mqtt_listener.h"
#include "sdi12_core.h"
#include "signal_counter.h"
#include "sim_process.h"
#include "test_forward_settings.h"
#include "test_home.h"
#include "variable_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonObject json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// A forwarder that the core tells about its records, with its console lines kept.
struct forwarding_rig {
    // The core is built on this table, so the table must be declared, and thus constructed, before
    // the core; members are constructed in declaration order and destroyed in reverse.
    variable_table variables{default_column_count};
    sdi12_core core{variables};
    mqtt_forwarder forwarder;
    QString printed;

    explicit forwarding_rig(const forward_settings& settings) {
        // Each queued lambda runs in the event loop of its context object's thread, so lines reach
        // printed only while that loop runs, as it does inside QTest::qWaitFor, qWait and the QTRY
        // macros.
        QObject::connect(
            &forwarder, &mqtt_forwarder::printline, &forwarder,
            [this](const QString& t) { printed += t; }, Qt::QueuedConnection);
        QObject::connect(
            &core, &sdi12_core::printline, &core, [this](const QString& t) { printed += t; },
            Qt::QueuedConnection);
        // Columns 3 and 4 (D and E) get names and units; the checks later find these as the "name"
        // and "unit" of each forwarded record's columns, e.g. "Level" first and "degC" second.
        variables.with([](QVector<var_itm>& t) {
            t[3].name = QStringLiteral("Level");
            t[3].units = QStringLiteral("m");
            t[4].name = QStringLiteral("Temp");
            t[4].units = QStringLiteral("degC");
        });
        // This name comes back as the "file" field of each message, and own_records reads
        // LOG/station.csv for the lines the station itself logged.
        core.set_log_file_name(QStringLiteral("station.csv"));
        // This is set before start(), so it is already in place for the first connection; the
        // outage and crash tests wait for reconnection only within fixed timeouts.
        forwarder.session().retry_max_ms = 1000;
        forwarder.apply_settings(settings);
        forwarder.start();
        // The listener is set last, once the forwarder runs, and it is the only link between core
        // and forwarder here: every record the core hands over goes to add_record.
        core.set_record_listener([this](const logged_record& r) { forwarder.add_record(r); });
    }
    // The core's worker is stopped first so no record is produced during teardown, then the
    // listener holding this is cleared, then the forwarder stops; the members are destroyed
    // afterwards in reverse order.
    ~forwarding_rig() {
        core.stop_worker();
        core.set_record_listener(nullptr);
        forwarder.stop();
    }

    // Records numbered from..to-1, written the way the file import writes them.
    void write_records(int from, int to) {
        // For i = 5 this sets A to "5", C to "10:05:00", D to 1.25 and E to -5; the minute is i %
        // 60, zero-padded to two digits, so i = 65 would again give "10:05:00".
        for (int i = from; i < to; ++i) {
            variables.with([i](QVector<var_itm>& t) {
                t[0].value_text = QString::number(i);
                t[1].value_text = QStringLiteral("2024-03-01");
                t[2].value_text = QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
            });
            core.set_value(3, float(i) / 4);
            core.set_value(4, float(-i));
            core.write_external_record(4);
        }
    }
};

// The numbers come out in arrival order, and a payload without "record" gives 0, so comparing with
// a range catches loss, duplicates and reordering alike.
QList<int> record_numbers(const QList<QByteArray>& payloads) {
    QList<int> numbers;
    for (const QByteArray& p : payloads)
        numbers << json(p).value(QLatin1String("record")).toInt();
    return numbers;
}

// forward_station as a process of its own, in the folder tree ORVA_HOME names now.
QString station_program() {
    // ORVA_BIN_DIR is a string literal joined at compile time, so the program path is fixed when
    // the test is built.
    return QStringLiteral(ORVA_BIN_DIR "/tests/integration/forward_station");
}

// The station's own log lines, without header and line ends.
QList<QByteArray> own_records(const test_home& home) {
    QList<QByteArray> found;
    // Empty pieces, including the one after the final newline, and the header starting "Record,"
    // are dropped; a trailing '\r' is cut only when present. Example: "Record,Date\r\n7,x\r\n"
    // gives just "7,x".
    for (const QByteArray& l : home.read(QStringLiteral("LOG/station.csv")).split('\n'))
        if (!l.isEmpty() && !l.startsWith("Record,"))
            found << l.chopped(l.endsWith('\r') ? 1 : 0);
    return found;
}

// range(2, 5) gives {2, 3, 4}; when from is not below to, the list is empty.
QList<int> range(int from, int to) {
    QList<int> r;
    for (int i = from; i < to; ++i)
        r << i;
    return r;
}

} // namespace

// QtTest runs these private slots one after another, and each builds its own test_home and broker,
// so no slot depends on what an earlier one left behind.
class tst_forward_broker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void records_logged_from_the_simulator_arrive_in_order_as_json() {
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        // The listener subscribes before anything is published, so it receives every record and
        // the status messages.
        mqtt_listener listener(broker.port(), "test/st1/#");
        QVERIFY(listener.wait_subscribed());
        collector_process collector; // the office lets the records leave the outbox
        QVERIFY2(collector.start(broker.port(), home.file(QStringLiteral("office"))),
                 qPrintable(collector.output()));
        sim_process sim;
        // An empty address means the simulator did not start, and the test stops there.
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());

        forwarding_rig rig(test_forward_settings(broker.port()));
        rig.core.CommMode = 5;
        rig.core.set_port_text(address);
        rig.core.LogInterval = 1;
        // Each log cycle runs this program: CELL picks the column, counted from 0 (3 is D), where
        // the data of the following measure and read commands go.
        rig.core.devices.with([](sdi12_core::device_model& d) {
            d.log_program = QStringList{"CELL 3", "1M!", "WAITRESP", "1D0!",
                                        "CELL 4", "2M!", "WAITRESP", "2D0!"};
        });
        // Three end_of_log signals mean at least three cycles have been logged; the log file, not
        // this count, later decides how many messages to expect.
        signal_counter cycles(&rig.core, &sdi12_core::end_of_log);
        rig.core.start();
        rig.core.start_stop_logging(1);
        QVERIFY(QTest::qWaitFor([&] { return cycles.count() >= 3; }, 60000));
        rig.core.start_stop_logging(0);
        // Mode 0 is awaited so that no cycle is still writing when the log file is read.
        QVERIFY(QTest::qWaitFor([&] { return rig.core.mode.load() == 0; }, 5000));
        QTest::qWait(100);

        QList<QByteArray> log;
        // Each line is taken to end in '\r', which chopped(1) removes.
        for (const QByteArray& l : home.read(QStringLiteral("LOG/station.csv")).split('\n'))
            if (!l.isEmpty() && !l.startsWith("Record,"))
                log << l.chopped(1);
        QVERIFY(log.size() >= 3);
        QVERIFY(QTest::qWaitFor([&] { return listener.count("test/st1/record") >= log.size(); },
                                30000));
        const QList<QByteArray> messages = listener.payloads("test/st1/record");
        // The wait above asked only for at least log.size() messages, so exact equality here shows
        // that none arrived twice.
        QCOMPARE(messages.size(), log.size()); // each once
        for (int i = 0; i < log.size(); ++i) {
            const QJsonObject m = json(messages.at(i));
            QCOMPARE(m.value(QLatin1String("station")).toString(), QStringLiteral("st1"));
            QCOMPARE(m.value(QLatin1String("id")).toString(), rig.forwarder.station_id());
            // seq counts from 1 while record counts from 0: the first message has seq 1 and record
            // 0.
            QCOMPARE(m.value(QLatin1String("seq")).toInt(), i + 1);
            QCOMPARE(m.value(QLatin1String("record")).toInt(), i);
            QCOMPARE(m.value(QLatin1String("file")).toString(), QStringLiteral("station.csv"));
            QCOMPARE(m.value(QLatin1String("line")).toString().toUtf8(), log.at(i));
            const QList<QByteArray> fields = log.at(i).split(',');
            // The time of the line, in ISO 8601 with its offset (the tests run in UTC).
            const QDateTime time =
                QDateTime::fromString(QString::fromLatin1(fields.at(1) + fields.at(2)),
                                      QStringLiteral("d MMM yyyy hh:mm:ss"));
            QCOMPARE(m.value(QLatin1String("time")).toString(),
                     time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss+00:00")));
            const QJsonArray columns = m.value(QLatin1String("columns")).toArray();
            QCOMPARE(columns.size(), 4); // D from sensor 1, E to G from sensor 2
            QCOMPARE(columns.at(0).toObject().value(QLatin1String("name")).toString(),
                     QStringLiteral("Level"));
            QCOMPARE(columns.at(1).toObject().value(QLatin1String("unit")).toString(),
                     QStringLiteral("degC"));
            QCOMPARE(columns.at(3).toObject().value(QLatin1String("col")).toString(),
                     QStringLiteral("G"));
            // The values are compared as float because the log text is read as float; comparing
            // doubles would fail on rounding differences.
            for (int c = 0; c < 4; ++c)
                QCOMPARE(float(columns.at(c).toObject().value(QLatin1String("value")).toDouble()),
                         fields.at(3 + c).toFloat());
        }

        // The retained status: online while running, offline with the count after a stop.
        QVERIFY(json(listener.payloads("test/st1/status").value(0))
                    .value(QLatin1String("state"))
                    .toString() == QLatin1String("online"));
        // The office acknowledges what it holds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The newest ack is read each time; with no ack yet, the index is -1, value()
                // gives an empty payload and seq reads 0, so the wait goes on because log.size()
                // is at least 3.
                return json(listener.payloads("test/st1/ack")
                                .value(listener.count("test/st1/ack") - 1))
                           .value(QLatin1String("seq"))
                           .toInt() == log.size();
            },
            20000));
        rig.forwarder.stop();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The last status is read, since the earlier online status stays in the listener's
                // list.
                const QJsonObject s = json(listener.payloads("test/st1/status")
                                               .value(listener.count("test/st1/status") - 1));
                return s.value(QLatin1String("state")).toString() == QLatin1String("offline") &&
                       s.value(QLatin1String("records")).toInt() == log.size() &&
                       s.value(QLatin1String("outbox")).toInt() == 0;
            },
            10000));
    }

    // Records from elsewhere reach the broker too, with the time their source gave them.
    void imported_records_are_forwarded_with_their_own_time() {
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        mqtt_listener listener(broker.port(), "test/st1/record");
        QVERIFY(listener.wait_subscribed());
        // Import is switched on in the configuration before the rig and the importer are created.
        home.write(QStringLiteral("Config/fileio.xml"),
                   "<main><config name=\"imp_en\" type=\"string\" value=\"1\"/></main>");
        forwarding_rig rig(test_forward_settings(broker.port()));
        // The importer is given the core's records(), so imported lines reach the forwarder by the
        // same listener as logged ones.
        import_worker importer(rig.core.records());
        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        home.write(QStringLiteral("temp/attachments/logger1.csv"),
                   "7,2024-01-05 10:00:00,12.5,1.25\n8,2024-01-05,10:01:00,12.75,1.5\n");
        importer.set_import_enabled(true); // as in comm mode "File Remote": on its own thread
        QVERIFY2(QTest::qWaitFor([&] { return listener.count("test/st1/record") == 2; }, 30000),
                 qPrintable(rig.printed));
        const QList<QByteArray> messages = listener.payloads("test/st1/record");
        QCOMPARE(record_numbers(messages), (QList<int>{7, 8}));
        QCOMPARE(json(messages.at(0)).value(QLatin1String("time")).toString(),
                 QStringLiteral("2024-01-05T10:00:00+00:00"));
        QCOMPARE(json(messages.at(1)).value(QLatin1String("time")).toString(),
                 QStringLiteral("2024-01-05T10:01:00+00:00"));
        const QJsonArray columns = json(messages.at(1)).value(QLatin1String("columns")).toArray();
        QCOMPARE(columns.at(0).toObject().value(QLatin1String("value")).toDouble(), 12.75);
        QCOMPARE(columns.at(0).toObject().value(QLatin1String("name")).toString(),
                 QStringLiteral("Level"));
        importer.stop_worker();
    }

    void a_broker_outage_loses_nothing_and_duplicates_nothing() {
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        const QString office = home.file(QStringLiteral("office"));
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office), qPrintable(collector.output()));

        forwarding_rig rig(test_forward_settings(broker.port()));
        // The first five are delivered and the outbox is empty before the outage, so only records
        // written during it can be queued.
        rig.write_records(0, 5);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office, "st1").size() == 5; }, 30000),
                 qPrintable(collector.output()));
        QVERIFY(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 0; }, 30000));

        broker.stop();
        // Waiting until the link is not online makes sure records 5 to 11 are written while
        // disconnected: 12 - 5 = 7, the outbox length expected next.
        QVERIFY(
            QTest::qWaitFor([&] { return rig.forwarder.state() != link_state::online; }, 30000));
        rig.write_records(5, 12);
        QVERIFY(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 7; }, 5000));
        QVERIFY(rig.forwarder.status_text().contains(QLatin1String("outbox 7")));

        QVERIFY(broker.start());
        QVERIFY2(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 0; }, 60000),
                 qPrintable(rig.printed));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office, "st1").size() >= 12; }, 60000),
                 qPrintable(collector.output()));
        QTest::qWait(500); // a copy sent twice would arrive right behind
        const QList<QByteArray> lines = collector_process::lines(office, "st1");
        // The collector writes a header from the forwarded column names, with a trailing comma.
        QCOMPARE(lines.first(), QByteArray("Record,Date,Time,Level,Temp,"));
        const QList<QByteArray> records = collector_process::records(office, "st1");
        QCOMPARE(records.size(), 12);
        const QList<QByteArray> own = home.read(QStringLiteral("LOG/station.csv")).split('\n');
        // The collector's lines have no '\r' while the station's file lines do; own.at(i + 1)
        // skips the station's header, so records.at(0) + '\r' must equal own.at(1).
        for (int i = 0; i < 12; ++i)
            QCOMPARE(records.at(i) + '\r', own.at(i + 1)); // the station's own lines
        QVERIFY(rig.printed.contains(QLatin1String("Forwarding: lost the connection")));
        QVERIFY(rig.printed.contains(QLatin1String("Forwarding: connected to the broker")));
    }

    void a_killed_recorder_sends_its_outbox_when_it_starts_again() {
        test_home home;
        mosquitto_broker broker; // not running yet: the records must wait
        // The settings go to forward_settings_path() with the port of a broker that is not running
        // yet; a return of 0 means they were written.
        QCOMPARE(
            write_forward_settings(forward_settings_path(), test_forward_settings(broker.port())),
            0);
        const QString station = QStringLiteral(ORVA_BIN_DIR "/tests/integration/forward_station");
        QProcess first;
        // The argument makes the station write five records, and "queued 5" on its output shows
        // they are in the outbox.
        first.start(station, {QStringLiteral("5")});
        QVERIFY(first.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return first.readAll().contains("queued 5"); }, 30000));
        first.kill(); // SIGKILL: nothing is flushed or closed
        first.waitForFinished();
        // Five newline-ended entries in Outbox/records.log show the queue reached the file before
        // the kill.
        QCOMPARE(home.read(QStringLiteral("Outbox/records.log")).count('\n'), 5);

        QVERIFY(broker.start());
        mqtt_listener listener(broker.port(), "test/st1/record");
        QVERIFY(listener.wait_subscribed());
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), home.file(QStringLiteral("office"))),
                 qPrintable(collector.output()));
        QProcess second;
        // With "0" the second run writes no records of its own and only sends what the first run
        // left; it must exit on its own within 60 s.
        second.start(station, {QStringLiteral("0"), QStringLiteral("--until-sent")});
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForFinished(60000));
        QVERIFY(second.readAll().contains("sent"));
        QVERIFY(QTest::qWaitFor([&] { return listener.count("test/st1/record") >= 5; }, 10000));
        QCOMPARE(record_numbers(listener.payloads("test/st1/record")), range(0, 5));
        // The office holds exactly the lines the station logged, in the same order.
        QCOMPARE(collector_process::records(home.file(QStringLiteral("office")), "st1"),
                 own_records(home));
    }

    // The broker crashes while the collector is away and comes back without what it saved
    // (its queue for the collector, the retained messages): the records it had taken are still
    // in the station's outbox, and the office gets each once, in order.
    void a_broker_crash_while_the_office_is_away_loses_nothing() {
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        const QString office = home.file(QStringLiteral("office"));
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office), qPrintable(collector.output()));
        forwarding_rig rig(test_forward_settings(broker.port()));
        rig.write_records(0, 5);
        // An empty outbox here means the office has taken all five.
        QVERIFY2(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 0; }, 30000),
                 qPrintable(collector.output()));

        collector.stop();
        {
            // The broker has them: another subscriber sees them.
            mqtt_listener listener(broker.port(), "test/st1/record");
            QVERIFY(listener.wait_subscribed());
            rig.write_records(5, 12);
            QVERIFY(QTest::qWaitFor([&] { return listener.count("test/st1/record") == 7; }, 30000));
        }
        // The broker delivering the seven records to another subscriber does not remove them from
        // the outbox; only the office taking them does.
        QCOMPARE(rig.forwarder.outbox_length(), 7); // the office has not got them
        broker.kill_hard();
        // The broker comes back holding none of the seven, so only the station's outbox still has
        // them.
        broker.forget_saved_state();
        QVERIFY(broker.start());
        // Three more records are written after the restart, so the outbox now holds ten, all to be
        // sent once the link is back.
        rig.write_records(12, 15);
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.forwarder.state() == link_state::online; }, 30000),
            qPrintable(rig.printed));
        // The collector starts only after the forwarder is online again.
        QVERIFY2(collector.start(broker.port(), office), qPrintable(collector.output()));
        QVERIFY2(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 0; }, 60000),
                 qPrintable(collector.output() + rig.printed));
        QCOMPARE(collector_process::records(office, "st1"), own_records(home));
        // Together with the equality above, the office has all 15 records, each once and in order.
        QCOMPARE(own_records(home).size(), 15);
    }

    // A forward.xml written by hand that can't be used is said at start, with the attribute and
    // its rule; records wait in the outbox meanwhile, and reach the office once it is mended.
    void an_unusable_forward_xml_is_reported_and_records_wait_data() {
        // Each row gives the attributes of a second <forward> element and a piece of the console
        // text expected for them.
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("said");
        QTest::newRow("station with a slash")
            << QByteArray("Station=\"a/b\"")
            << "Forwarding is not started: Station \"a/b\" may hold only letters, digits";
        QTest::newRow("station with a wildcard")
            << QByteArray("Station=\"st+1\"") << "Station \"st+1\" may hold only";
        QTest::newRow("station up the tree")
            << QByteArray("Station=\"../x\"") << "Station \"../x\" may hold only";
        QTest::newRow("port 0") << QByteArray("Station=\"st1\" Port=\"0\"")
                                << "Port \"0\" must be a number from 1 to 65535";
        QTest::newRow("no host") << QByteArray("Station=\"st1\" Host=\"  \"") << "Host is empty";
        QTest::newRow("prefix with a wildcard")
            << QByteArray("Station=\"st1\" Prefix=\"te#st\"") << "Prefix \"te#st\" must be";
    }
    void an_unusable_forward_xml_is_reported_and_records_wait() {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, said);
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        // Later attributes of the same name win in the reader: the row's spoil the good ones.
        home.write(QStringLiteral("Config/forward.xml"),
                   "<!DOCTYPE ForwardConfig><main><forward Enabled=\"1\" Host=\"127.0.0.1\" "
                   "Prefix=\"test\" Port=\"" +
                       QByteArray::number(broker.port()) + "\"/><forward " + attributes +
                       "/></main>");
        // The rig starts with empty settings; reload_settings then reads Config/forward.xml from
        // this test's home.
        forwarding_rig rig(forward_settings{});
        rig.forwarder.reload_settings();
        // The QTRY macro processes events while it polls, so the queued console lines have a
        // chance to arrive.
        QTRY_VERIFY2_WITH_TIMEOUT(rig.printed.contains(said), qPrintable(rig.printed), 10000);
        rig.write_records(0, 3);
        // Records are queued even though forwarding was not started.
        QCOMPARE(rig.forwarder.outbox_length(), 3);
        QCOMPARE(rig.forwarder.status_text(),
                 QStringLiteral("Forwarding: settings error, outbox 3"));
        // The settings error is reported once, not for each record.
        QCOMPARE(rig.printed.count(QLatin1String("Forwarding is not started")), 1);

        const QString office = home.file(QStringLiteral("office"));
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office), qPrintable(collector.output()));
        QCOMPARE(
            write_forward_settings(forward_settings_path(), test_forward_settings(broker.port())),
            0);
        // With the good file written, reloading starts forwarding, and the three queued records
        // must reach the office.
        rig.forwarder.reload_settings();
        QVERIFY2(QTest::qWaitFor([&] { return rig.forwarder.outbox_length() == 0; }, 30000),
                 qPrintable(collector.output() + rig.printed));
        QCOMPARE(collector_process::records(office, "st1"), own_records(home));
    }

    // Two stations given one name: each keeps its connection (no eviction), the office takes
    // the records of the first and refuses the second's, and both sides say why.
    void two_stations_with_one_name_are_told_apart() {
        mosquitto_broker broker;
        QVERIFY(broker.start());
        // The office folder is a temporary directory apart from both stations' homes.
        QTemporaryDir office;
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office.path()), qPrintable(collector.output()));

        // first_home lives for the whole test; the second station gets its own home in the inner
        // block below.
        test_home first_home;
        QCOMPARE(
            write_forward_settings(forward_settings_path(), test_forward_settings(broker.port())),
            0);
        QProcess first;
        // Merged channels let the status lines be read from one stream, whichever one the station
        // writes them to.
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(station_program(), {QStringLiteral("3")});
        QVERIFY(first.waitForStarted());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office.path(), "st1").size() == 3; },
                     30000),
                 qPrintable(collector.output()));

        QByteArray second_said;
        {
            test_home second_home;
            QCOMPARE(write_forward_settings(forward_settings_path(),
                                            test_forward_settings(broker.port())),
                     0);
            QProcess second;
            second.setProcessChannelMode(QProcess::MergedChannels);
            second.start(station_program(), {QStringLiteral("2")});
            QVERIFY(second.waitForStarted());
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             // Output is added up because readAll drains it, so a message split
                             // across two reads would otherwise be missed.
                             second_said += second.readAll();
                             return second_said.contains(
                                 "status: Forwarding: refused by the office, outbox 2");
                         },
                         30000),
                     second_said.constData());
            QVERIFY(second_said.contains("Forwarding: the office refused the records: station "
                                         "st1: records from a second station with the same name "
                                         "refused; rename one of them"));
            QTest::qWait(2500); // long enough for an eviction loop to show
            second.kill();
            second.waitForFinished();
        }
        first.kill();
        first.waitForFinished();
        const QString said = collector.output();
        // The office reports the refusal exactly once, however long the second station stays
        // connected.
        QCOMPARE(said.count(QLatin1String("second station with the same name refused")), 1);
        // The first station never went offline while the second was connected.
        QVERIFY2(!said.contains(QLatin1String("st1: offline")), qPrintable(said));
        // The broker log shows neither client pushing the other off.
        QVERIFY(!broker.log().contains("already connected"));
        // None of the second station's two records was taken.
        QCOMPARE(collector_process::records(office.path(), "st1").size(), 3);
    }

    void tls_with_a_test_ca_data() {
        QTest::addColumn<bool>("right_ca");
        QTest::newRow("the CA that signed the broker") << true;
        QTest::newRow("another CA") << false;
    }
    void tls_with_a_test_ca() {
        QFETCH(bool, right_ca);
        test_home home;
        mosquitto_broker broker;
        // use_tls returns the path of the CA that signed the broker's certificate; an empty path
        // means the TLS setup failed.
        const QString ca = broker.use_tls();
        QVERIFY(!ca.isEmpty());
        // The second CA is made but not used by the broker, so trusting it must fail verification.
        const QString other_ca = broker.make_ca(QStringLiteral("other"));
        QVERIFY(broker.start());
        // The listener trusts the right CA, so in both rows it would see any record that got
        // through.
        mqtt_listener listener(broker.port(), "test/st1/record", ca);
        QVERIFY(listener.wait_subscribed());

        forward_settings s = test_forward_settings(broker.port());
        s.host = QStringLiteral("localhost");
        s.tls = true;
        s.ca_file = right_ca ? ca : other_ca;
        forwarding_rig rig(s);
        rig.write_records(0, 3);
        if (right_ca) {
            QVERIFY2(QTest::qWaitFor([&] { return listener.count("test/st1/record") == 3; }, 30000),
                     qPrintable(rig.printed));
            QCOMPARE(record_numbers(listener.payloads("test/st1/record")), range(0, 3));
        } else {
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return rig.printed.contains(
                                 QLatin1String("certificate verify failed"));
                         },
                         30000),
                     qPrintable(rig.printed));
            // With the wrong CA the forwarder stays off-line, all three records stay queued, and
            // nothing reached the broker.
            QVERIFY(rig.forwarder.state() != link_state::online);
            QCOMPARE(rig.forwarder.outbox_length(), 3);
            QCOMPARE(listener.count("test/st1/record"), 0);
        }
    }

    void a_wrong_password_is_reported_and_the_records_wait() {
        test_home home;
        mosquitto_broker broker;
        // The broker accepts only user "station" with "right-secret", and the listener connects
        // with exactly these.
        QVERIFY(broker.require_password(QStringLiteral("station"), QStringLiteral("right-secret")));
        QVERIFY(broker.start());
        mqtt_listener listener(broker.port(), "test/st1/record", QString(),
                               QStringLiteral("station"), QStringLiteral("right-secret"));
        QVERIFY(listener.wait_subscribed());

        forward_settings s = test_forward_settings(broker.port());
        s.user = QStringLiteral("station");
        s.password = QStringLiteral("wrong-secret");
        forwarding_rig rig(s);
        rig.write_records(0, 2);
        // The forwarder ends in the refused state rather than online.
        QVERIFY2(
            QTest::qWaitFor([&] { return rig.forwarder.state() == link_state::refused; }, 30000),
            qPrintable(rig.printed));
        QTRY_VERIFY_WITH_TIMEOUT(rig.printed.contains(QLatin1String("refused the connection")),
                                 10000);
        QVERIFY2(rig.printed.contains(QLatin1String("not authorised")), qPrintable(rig.printed));
        QVERIFY(rig.forwarder.status_text().startsWith(QLatin1String("Forwarding: refused")));
        QCOMPARE(rig.forwarder.outbox_length(), 2);

        s.password = QStringLiteral("right-secret");
        // The corrected settings are applied to the running forwarder without a restart, and the
        // two queued records must then arrive.
        rig.forwarder.apply_settings(s);
        QVERIFY2(QTest::qWaitFor([&] { return listener.count("test/st1/record") == 2; }, 30000),
                 qPrintable(rig.printed));
        // Both passwords contain "secret", so this shows that neither appeared in any console
        // line.
        QVERIFY(!rig.printed.contains(QLatin1String("secret")));
    }
};

// Runs the test with a QCoreApplication and no GUI; the .moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_forward_broker)
#include "tst_forward_broker.moc"
