// orva_recorderd as a process, run the way a station runs it: logging the simulator's bus with
// time-stamped console lines on standard output, stopping cleanly on SIGTERM, refusing to share
// a folder tree with another recorder, scanning, and its command line.

#include "headless_station.h"
#include "mosquitto_broker.h"
#include "mqtt_listener.h"
#include "sim_process.h"
#include "test_forward_settings.h"
#include "test_home.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

namespace {

QString recorder_program() {
    return QStringLiteral(ORVA_BIN_DIR "/bin/orva_recorder");
}

// A station started with --log, killed -9 (a power cut) once its log holds `records` records;
// false when it never got that far.
bool log_then_kill(const test_home& home, const QString& log_file, int records) {
    recorderd_process station;
    station.start(home.path(), {QStringLiteral("--log")});
    const bool logged = QTest::qWaitFor(
        [&] { return record_lines(home.read(log_file)).size() >= records; }, station_deadline_ms);
    station.kill_hard();
    return logged;
}

} // namespace

class tst_headless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logs_the_bus_and_stops_on_sigterm() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 1));

        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--log")});
        QTRY_VERIFY_WITH_TIMEOUT(
            record_lines(home.read(QStringLiteral("LOG/station.csv"))).size() >= 3,
            station_deadline_ms);
        const QString lock = home.file(QStringLiteral("ORVA_INSTANCE"));
        QVERIFY(QFileInfo::exists(lock));

        recorder.terminate();
        QCOMPARE(recorder.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(lock));

        const QByteArray log = home.read(QStringLiteral("LOG/station.csv"));
        QCOMPARE(header_count(log), 1);
        const QList<QByteArray> records = record_lines(log);
        for (int i = 0; i < records.size(); ++i)
            QVERIFY2(records.at(i).startsWith(QByteArray::number(i) + ','), records.at(i));
        // The description bound the probe to column D: number, date, time and its value.
        QVERIFY2(records.first().split(',').size() == 4, records.first());

        // The console on standard output: whole lines, each with its time and UTC offset.
        const QString out = QString::fromUtf8(recorder.output());
        const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d) \\S"));
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 5);
        for (const QString& line : lines)
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
        QVERIFY(out.contains(QLatin1String(" Start\n")));
        QVERIFY(out.contains(QLatin1String(" : Gathering Data\n")));
        QVERIFY(out.contains(QLatin1String(" Stopping on a termination signal\n")));
        QVERIFY(out.contains(home.path()));
    }

    // A station without a screen forwards its records too, when forward.xml says so, and says
    // "offline" when it is stopped.
    void forwards_records_to_the_broker() {
        test_home home;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        mqtt_listener listener(broker.port(), "test/st1/#");
        QVERIFY(listener.wait_subscribed());
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 1));
        QCOMPARE(write_forward_settings(home.file(QStringLiteral("Config/forward.xml")),
                                        test_forward_settings(broker.port())),
                 0);

        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--log")});
        QTRY_VERIFY_WITH_TIMEOUT(listener.payloads("test/st1/record").size() >= 2,
                                 station_deadline_ms);
        recorder.terminate();
        QCOMPARE(recorder.process().exitCode(), 0);

        const QList<QByteArray> records =
            record_lines(home.read(QStringLiteral("LOG/station.csv")));
        const QList<QByteArray> sent = listener.payloads("test/st1/record");
        for (int i = 0; i < 2; ++i) {
            const QJsonObject message = QJsonDocument::fromJson(sent.at(i)).object();
            QCOMPARE(message.value(QStringLiteral("file")).toString(),
                     QStringLiteral("station.csv"));
            QVERIFY2(records.at(i).startsWith(
                         QByteArray::number(message.value(QStringLiteral("record")).toInt()) + ','),
                     sent.at(i));
        }
        // The status names the bound sensor with its health counts.
        bool sensor_named = false;
        for (const QByteArray& status : listener.payloads("test/st1/status"))
            sensor_named |= status.contains("\"sensors\":[{\"address\":\"1\"");
        QVERIFY(sensor_named);
        QTRY_VERIFY_WITH_TIMEOUT(
            !listener.payloads("test/st1/status").isEmpty() &&
                listener.payloads("test/st1/status").last().contains("\"offline\""),
            20000);
    }

    // kill -9 (or a power cut) while logging: the next start logs on into the same file, with
    // no second header and the next record number, without being asked to log.
    void resume_after_kill_continues_the_file() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(
            QStringLiteral("Config/config.xml"),
            station_config(address, QStringLiteral("station.csv"), 1, " ResumeLogging=\"1\""));
        const QString log_file = QStringLiteral("LOG/station.csv");
        QVERIFY(log_then_kill(home, log_file, 2));
        const int before = int(record_lines(home.read(log_file)).size());

        recorderd_process second;
        second.start(home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(record_lines(home.read(log_file)).size() >= before + 2,
                                 station_deadline_ms);
        second.terminate();
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.output().contains(
                     "Resuming logging after a restart: station.csv continues with record " +
                     QByteArray::number(before)),
                 second.output().constData());

        const QByteArray log = home.read(log_file);
        QCOMPARE(header_count(log), 1);
        const QList<QByteArray> records = record_lines(log);
        for (int i = 0; i < records.size(); ++i)
            QVERIFY2(records.at(i).startsWith(QByteArray::number(i) + ','), log.constData());
    }

    // With the setting off (a station configured before it existed), a killed recorder stays
    // stopped at the next start, and does not take that run up later either.
    void no_resume_when_the_setting_is_off() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 1));
        const QString log_file = QStringLiteral("LOG/station.csv");
        QVERIFY(log_then_kill(home, log_file, 1));
        const QByteArray log = home.read(log_file);

        recorderd_process second;
        second.start(home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(second.output().contains("Not logging"), station_deadline_ms);
        QVERIFY(second.output().contains("is off, so logging stays off"));
        second.terminate();
        QCOMPARE(home.read(log_file), log);
        QVERIFY(home.read(QStringLiteral("Config/logstate.xml")).contains("logging=\"0\""));
    }

    // The same under the service, which always passes --log: the console says that the old
    // file is not continued and that a new run starts in a new dated file, and so it does;
    // the old file keeps its one run.
    void with_resume_off_log_starts_a_new_file() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 1));
        const QString log_file = QStringLiteral("LOG/station.csv");
        QVERIFY(log_then_kill(home, log_file, 1));
        const QByteArray log = home.read(log_file);

        recorderd_process second;
        second.start(home.path(), {QStringLiteral("--log")});
        QTRY_VERIFY_WITH_TIMEOUT(second.output().contains(" Start\n"), station_deadline_ms);
        const QString said = QString::fromUtf8(second.output());
        const QRegularExpression new_run(QStringLiteral(
            "\"Resume logging after a restart\" is off, so station\\.csv is not continued: "
            "--log starts a new run in the new log file (\\S+\\.csv)\n"));
        const QRegularExpressionMatch match = new_run.match(said);
        QVERIFY2(match.hasMatch(), qPrintable(said));
        QVERIFY(!said.contains(QLatin1String("logging stays off")));
        const QString new_file = QStringLiteral("LOG/") + match.captured(1);
        QTRY_VERIFY_WITH_TIMEOUT(record_lines(home.read(new_file)).size() >= 1,
                                 station_deadline_ms);
        second.terminate();
        QCOMPARE(second.process().exitCode(), 0);
        QCOMPARE(home.read(log_file), log);
        const QByteArray new_log = home.read(new_file);
        QCOMPARE(header_count(new_log), 1);
        QVERIFY2(record_lines(new_log).first().startsWith("0,"), new_log.constData());
        // The next start (and the chart viewer) follow the new file.
        QVERIFY(home.read(QStringLiteral("Config/config.xml"))
                    .contains("Filename=\"" + match.captured(1).toUtf8() + '"'));
    }

    // In the comm mode "File Remote" the headless recorder imports what is dropped into the
    // import folder, as the recorder window does, with no bus at all.
    void imports_the_import_folder() {
        test_home home;
        home.write(
            QStringLiteral("Config/config.xml"),
            "<main><config CommMode=\"3\" LogInterval=\"1\" Filename=\"import.csv\"/></main>");
        home.write(QStringLiteral("Config/fileio.xml"),
                   "<!DOCTYPE Config>\n<main>\n <config name=\"imp_en\" type=\"string\" "
                   "value=\"1\"/>\n</main>\n");
        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--log")}); // as the service starts it
        QTRY_VERIFY_WITH_TIMEOUT(recorder.output().contains("No bus of its own in this comm mode"),
                                 station_deadline_ms);
        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        // A remote logger's records: number, date and time, supply voltage, values.
        home.write(QStringLiteral("temp/attachments/a.csv"),
                   "1,2024-01-05 10:00:00,12.6,1.5\n2,2024-01-05 10:01:00,12.6,2.5\n");
        QTRY_COMPARE_WITH_TIMEOUT(
            int(record_lines(home.read(QStringLiteral("LOG/import.csv"))).size()), 2,
            station_deadline_ms);
        recorder.terminate();
        QCOMPARE(recorder.process().exitCode(), 0);
        // Only what was imported: no logging cycle of the core's own between the records.
        const QList<QByteArray> records = record_lines(home.read(QStringLiteral("LOG/import.csv")));
        QCOMPARE(int(records.size()), 2);
        QVERIFY2(records.at(0).startsWith("1,2024-01-05,10:00:00,1.500000"), records.at(0));
        QVERIFY2(records.at(1).startsWith("2,2024-01-05,10:01:00,2.500000"), records.at(1));
    }

    // kill -9 in the middle of an imported file, and started again as the service does: every
    // record of the file is in the log once, under one header.
    void a_kill_in_the_middle_of_an_imported_file_loses_and_repeats_nothing() {
        test_home home;
        home.write(
            QStringLiteral("Config/config.xml"),
            "<main><config CommMode=\"3\" LogInterval=\"1\" Filename=\"import.csv\"/></main>");
        home.write(QStringLiteral("Config/fileio.xml"),
                   "<!DOCTYPE Config>\n<main>\n <config name=\"imp_en\" type=\"string\" "
                   "value=\"1\"/>\n</main>\n");
        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        const int count = 40; // eight seconds at five records a second
        QByteArray content = "Record,Date,Time,Volts,Level\n";
        for (int i = 1; i <= count; ++i)
            content += QByteArray::number(i) +
                       ",2024-01-05 10:" + QByteArray::number(i).rightJustified(2, '0') +
                       ":00,12.6," + QByteArray::number(i) + "\n";
        home.write(QStringLiteral("temp/attachments/a.csv"), content);
        const QString log_file = QStringLiteral("LOG/import.csv");
        QVERIFY(log_then_kill(home, log_file, 3));
        QVERIFY(record_lines(home.read(log_file)).size() < count);
        recorderd_process second;
        second.start(home.path(), {QStringLiteral("--log")});
        QTRY_COMPARE_WITH_TIMEOUT(int(record_lines(home.read(log_file)).size()), count,
                                  station_deadline_ms * 2);
        QTRY_VERIFY_WITH_TIMEOUT(second.output().contains("Imported "), station_deadline_ms);
        second.terminate();
        const QByteArray log = home.read(log_file);
        QCOMPARE(header_count(log), 1);
        const QList<QByteArray> records = record_lines(log);
        QCOMPARE(int(records.size()), count);
        for (int i = 0; i < count; ++i)
            QVERIFY2(records.at(i).startsWith(QByteArray::number(i + 1) + ",2024-01-05,10:"),
                     log.constData());
        QVERIFY2(second.output().contains("Importing a.csv from line "),
                 second.output().constData());
    }

    // A service that can't log as set up ends at once with a failure the service manager shows,
    // and says why, rather than logging somewhere else or nothing while it looks healthy.
    void ends_at_start_when_it_cannot_log_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("said"); // besides "Cannot log: "
        QTest::newRow("binary config.xml")
            << QByteArray("\x7f"
                          "ELF\x02\x01\x01\x00\xff\xfe\x00<main>",
                          16)
            << QByteArray("config.xml cannot be read: line 1, column ");
        QTest::newRow("an entity trick")
            << QByteArray("<!DOCTYPE main [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                          "&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n"
                          "<main><config Filename=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></main>")
            << QByteArray("config.xml cannot be read: line ");
        QTest::newRow("no host:port to connect to")
            << station_config(QStringLiteral("converter.local"), QStringLiteral("s.csv"), 60)
            << QByteArray("PortNo \"converter.local\" is no host:port to connect to");
    }
    void ends_at_start_when_it_cannot_log() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, said);
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), config);
        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--log")});
        QVERIFY(recorder.finished(station_deadline_ms));
        QCOMPARE(recorder.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder.process().exitCode(), 1);
        const QByteArray out = recorder.output();
        QVERIFY2(out.contains(said), out.constData());
        QVERIFY2(out.contains("Cannot log: "), out.constData());
        QVERIFY(!out.contains("Start\n"));
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("LOG/none"))));
    }

    // Neither program shares a tree with the other or with a second copy of itself.
    void second_start_on_the_tree_is_refused() {
        test_home home;
        recorderd_process first;
        first.start(home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(first.output().contains("Not logging"), station_deadline_ms);

        recorderd_process second;
        second.start(home.path(), {QStringLiteral("--log")});
        QVERIFY(second.finished(station_deadline_ms));
        QCOMPARE(second.process().exitCode(), 255); // -1 as the system reports it
        QVERIFY(second.errors().contains("Can not run more than once"));

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVA_HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(recorder_program(), {});
        QVERIFY(window.waitForFinished(station_deadline_ms));
        QCOMPARE(window.exitCode(), 255);
        QVERIFY(window.readAllStandardError().contains("Can not run more than once"));

        QCOMPARE(first.process().state(), QProcess::Running);
        first.terminate();
        QCOMPARE(first.process().exitCode(), 0);

        // Free again: a new start takes the tree.
        recorderd_process third;
        third.start(home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(third.output().contains("Not logging"), station_deadline_ms);
        third.terminate();
        QCOMPARE(third.process().exitCode(), 0);
    }

    void scan_prints_the_bus() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        // A short scan pause: the demo bus answers at once, and 58 silent addresses are asked.
        QByteArray config = station_config(address, QStringLiteral("station.csv"), 60);
        config.replace("ScanPause=\"200\"", "ScanPause=\"50\"");
        home.write(QStringLiteral("Config/config.xml"), config);

        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--scan")});
        QVERIFY(recorder.finished(station_deadline_ms * 2));
        QCOMPARE(recorder.process().exitCode(), 0);
        const QByteArray out = recorder.output();
        QVERIFY2(out.contains("Address 1: 114ORVA    TEMP01 1.0SN1001 (orva_temp01.xml)"),
                 out.constData());
        QVERIFY(out.contains("Address 2: 214ORVA    VWP200 2.1SN2002 (orva_vwp200.xml)"));
        QVERIFY(out.contains("Scan finished: 4 devices found"));
        // Scanning is not logging, and the bindings on disk are left alone.
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("LOG/station.csv"))));
        QCOMPARE(home.read(QStringLiteral("Config/config.xml")), config);
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("ORVA_INSTANCE"))));
    }

    // A converter that can't be reached: the scan does not start, the console says why, and
    // the program ends with an error instead of waiting for a scan that never comes.
    void scan_without_a_link_ends_with_the_reason() {
        test_home home;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 60));
        recorderd_process recorder;
        recorder.start(home.path(), {QStringLiteral("--scan")});
        QVERIFY(recorder.finished(station_deadline_ms * 2));
        QCOMPARE(recorder.process().exitCode(), 1);
        const QByteArray out = recorder.output();
        QVERIFY2(out.contains("No scan: " + address.toLatin1() + " cannot be opened: "),
                 out.constData());
        QVERIFY(!out.contains("Scan finished"));
    }

    void command_line_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray("--scan");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QByteArray("orva_recorderd 5.");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--logg")} << 1 << QByteArray("Unknown option 'logg'");
        QTest::newRow("argument") << QStringList{QStringLiteral("now")} << 2
                                  << QByteArray("unexpected argument now");
        QTest::newRow("scan and log")
            << QStringList{QStringLiteral("--scan"), QStringLiteral("--log")} << 2
            << QByteArray("can not be combined");
    }
    // Nothing of the folder tree is touched by a command line that is only asked about or wrong.
    void command_line() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, says);
        QTemporaryDir dir;
        const QString home = dir.path() + QStringLiteral("/ORVA50");
        recorderd_process recorder;
        recorder.start(home, arguments);
        QVERIFY(recorder.finished(station_deadline_ms));
        QCOMPARE(recorder.process().exitCode(), exit_code);
        const QByteArray said = recorder.output() + recorder.errors();
        QVERIFY2(said.contains(says), said.constData());
        QVERIFY(!QFileInfo::exists(home));
    }
};

QTEST_GUILESS_MAIN(tst_headless)
#include "tst_headless.moc"
