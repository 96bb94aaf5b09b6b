// A restart of the recorder in the comm modes without a bus of its own ("Modem", "File
// Remote"): the start-up as both programs run it, then a record from the remote logger or the
// import folder. The log goes on as the last run left it, with one header.

#include "dialout_worker.h"
#include "headless_station.h"
#include "import_worker.h"
#include "parse_vars_cfg.h"
#include "recorder_startup.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

class tst_remote_restart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_log_goes_on_with_one_header_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<int>("headers");
        const QByteArray one_run = "Record,Date,Time,D,\r\n1,2024-01-05,10:00:00,1.000000\r\n";
        QTest::newRow("Modem, a log to go on with") << 2 << one_run << 1;
        QTest::newRow("File Remote, a log to go on with") << 3 << one_run << 1;
        QTest::newRow("Modem, an empty log") << 2 << QByteArray() << 1;
        QTest::newRow("File Remote, no log yet") << 3 << QByteArray("none") << 1;
    }
    void the_log_goes_on_with_one_header() {
        QFETCH(int, mode);
        QFETCH(QByteArray, left);
        QFETCH(int, headers);
        test_home home;
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"" + QByteArray::number(mode) +
                       "\" LogInterval=\"1\" Filename=\"remote.csv\" ResumeLogging=\"1\"/></main>");
        if (left != "none")
            home.write(QStringLiteral("LOG/remote.csv"), left);
        variable_table variables;
        sdi12_core core(variables);
        dialout_worker remote(core.records());
        import_worker importer(core.records());
        parse_vars_cfg vars(variables);
        recorder_startup work(core, remote, importer, vars);
        work.load_variables();
        work.start_core();
        work.start_workers();
        work.apply_comm_mode();
        work.load_sensors();
        QVERIFY(!work.resume_if_due());
        // What the dial-out and the import do with a record line.
        core.records().store_record(QStringLiteral("2,2024-01-05 10:01:00,,2").split(','), 3);
        work.stop_workers();
        const QByteArray log = home.read(QStringLiteral("LOG/remote.csv"));
        QCOMPARE(header_count(log), headers);
        QVERIFY2(log.endsWith("\r\n2,2024-01-05,10:01:00,2.000000\r\n"), log.constData());
        if (left.startsWith("Record"))
            QVERIFY(log.startsWith(left));
    }
};

QTEST_GUILESS_MAIN(tst_remote_restart)
#include "tst_remote_restart.moc"
