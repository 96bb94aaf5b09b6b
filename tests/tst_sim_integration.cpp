// The core on its own worker thread against the bus simulator, over TCP and over a
// pseudo-terminal: what a user sees when pointing the recorder at a bus.

#include "sdi12_core.h"
#include "signal_counter.h"
#include "sim_process.h"
#include "test_home.h"
#include "varlist.h"

#include <QtTest>

namespace {

// A core whose worker runs for real; console output collected on the test thread.
struct live_core {
    // printline is connected with queued delivery, so each append runs in the event loop of the
    // thread that core belongs to, not on the emitting thread.
    sdi12_core core;
    QString printed;
    live_core() {
        QObject::connect(
            &core, &sdi12_core::printline, &core, [this](const QString& t) { printed += t; },
            Qt::QueuedConnection);
        // varlist is shared by every test, so its table is reset to 255 entries here. Otherwise
        // names set by an earlier test would carry over into the next log header.
        varlist.with([](QVector<var_itm>& t) { reset_var_table(t, 255); });
    }
    // The worker is stopped before the core is destroyed.
    ~live_core() { core.stop_worker(); }
    QString ident(int index) const { return core.devices.lock()->list.at(index).ident; }
    QString idents() const {
        QStringList found;
        // Collects the addresses, not the idents, of the devices that answered identification,
        // joined with commas, e.g. 1,2,3,4.
        for (const idev& d : core.devices.lock()->list)
            if (!d.ident.isEmpty())
                found << d.addr;
        return found.join(QLatin1Char(','));
    }
    bool scan() {
        signal_counter listed(&core, &sdi12_core::devlist_changed);
        core.open_link(1);
        core.start_scan();
        // The short pause lets the worker raise run_flag before the check runs, so a flag of 0
        // from before the scan can't end the wait. The check also needs 62 devlist_changed
        // signals, one for each of the list's 62 slots.
        QTest::qWait(50);
        return QTest::qWaitFor([&] { return core.run_flag.load() == 0 && listed.count() >= 62; },
                               60000);
    }
    // A device read by M, a wait for the service request, and D0, its values from `start`.
    void program_device(int index, int start, const QStringList& titles) {
        // start_col and cells place the values in consecutive columns from start: device 2 with
        // three titles fills columns 4, 5 and 6. Only the first log entry carries index 0 and the
        // aM! command. The WAITRESP and aD0! steps follow the values.
        core.devices.with([&](sdi12_core::device_model& d) {
            idev& dev = d.list[index];
            dev.cfg_file = QStringLiteral("test.xml");
            dev.start_col = start;
            dev.cells = titles.size();
            dev.logs.clear();
            for (int i = 0; i < titles.size(); ++i)
                dev.logs.append(
                    {i == 0 ? 0 : -1, titles.at(i), i == 0 ? QStringLiteral("aM!") : QString()});
            dev.logs.append({-1, QString(), QStringLiteral("WAITRESP")});
            dev.logs.append({-1, QString(), QStringLiteral("aD0!")});
        });
        // Builds the program from the edited device list, so it must run after the edits above.
        core.build_log_program();
    }
};

QList<QByteArray> log_lines(const test_home& home, const QString& name) {
    QList<QByteArray> lines = home.read(QStringLiteral("LOG/") + name).split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

class tst_sim_integration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scan_over_tcp_finds_the_bus() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        live_core live;
        live.core.CommMode = 5;
        live.core.set_port_text(address);
        live.core.ScanPause = 30; // loopback answers at once; only silent addresses wait
        live.core.start();
        QVERIFY(live.scan());
        QCOMPARE(live.idents(), QStringLiteral("1,2,3,4"));
        QCOMPARE(live.ident(2), QStringLiteral("214ORVA    VWP200 2.1SN2002\r"));
    }

    void scan_over_a_pseudo_terminal_data() {
        QTest::addColumn<int>("comm_mode");
        QTest::addColumn<QStringList>("sim_options");
        QTest::addColumn<QString>("ident_of_3");
        // The ident of address 3 gains the prefix the simulator adds: > with --rs485, or the
        // character given by --prefix.
        QTest::newRow("SDI-12") << 0 << QStringList{} << "314ORVA    MULTI6 1.0SN3003\r";
        QTest::newRow("RS485") << 1 << QStringList{"--rs485"} << ">314ORVA    MULTI6 1.0SN3003\r";
        QTest::newRow("RS485 9600")
            << 4 << QStringList{"--rs485", "--prefix", "#"} << "#314ORVA    MULTI6 1.0SN3003\r";
    }
    void scan_over_a_pseudo_terminal() {
        QFETCH(int, comm_mode);
        QFETCH(QStringList, sim_options);
        QFETCH(QString, ident_of_3);
        test_home home;
        sim_process sim;
        // The link is dev/COM3 inside the test home, which serial_device_path prefers for PortNo
        // 3.
        QVERIFY(sim.start_pty(sim_process::example("demo_bus.txt"),
                              home.file(QStringLiteral("dev/COM3")), sim_options));
        live_core live;
        live.core.CommMode = comm_mode;
        live.core.PortNo = 3;
        live.core.ScanPause = 30; // loopback answers at once; only silent addresses wait
        live.core.start();
        QVERIFY(live.scan());
        QCOMPARE(live.idents(), QStringLiteral("1,2,3,4"));
        QCOMPARE(live.ident(3), ident_of_3);
    }

    void logging_writes_a_complete_and_correct_log() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        live_core live;
        live.core.CommMode = 5;
        live.core.set_port_text(address);
        live.core.LogInterval = 2;
        live.core.set_log_file_name(QStringLiteral("demo.csv"));
        // Names for columns 3 to 6 make up the log header. Device 1 fills column 3 with one value,
        // and device 2 fills columns 4 to 6 with three.
        varlist.with([](QVector<var_itm>& t) {
            t[3].name = QStringLiteral("Temp");
            t[4].name = QStringLiteral("Freq");
            t[5].name = QStringLiteral("VWTemp");
            t[6].name = QStringLiteral("Press");
        });
        live.program_device(1, 3, {QStringLiteral("T")});
        live.program_device(2, 4, {QStringLiteral("F"), QStringLiteral("T"), QStringLiteral("P")});
        signal_counter records(&live.core, &sdi12_core::end_of_log);
        live.core.start();
        live.core.start_stop_logging(1);
        // Stopping and then waiting briefly lets the last record reach the file before it is read.
        QVERIFY(QTest::qWaitFor([&] { return records.count() >= 3; }, 30000));
        live.core.start_stop_logging(0);
        QTest::qWait(100);

        const QList<QByteArray> lines = log_lines(home, QStringLiteral("demo.csv"));
        // The header plus at least three data lines.
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.at(0), QByteArray("Record,Date,Time,Temp,Freq,VWTemp,Press,\r"));
        double last_freq = 1e9;
        for (int n = 1; n < lines.size(); ++n) {
            const QList<QByteArray> fields = lines.at(n).trimmed().split(',');
            QCOMPARE(fields.size(), 7);
            // Record numbers start at 0 on the first data line.
            QCOMPARE(fields.at(0).toInt(), n - 1);
            const QTime time = QTime::fromString(QString::fromLatin1(fields.at(2).trimmed()),
                                                 QStringLiteral("hh:mm:ss"));
            QVERIFY(time.isValid());
            if (n > 1)
                QCOMPARE(time.second() % 2, 0); // later records sit on the 2 s grid
            const double temp = fields.at(3).toDouble();
            QVERIFY2(temp > 12.1 && temp < 12.9, fields.at(3).constData());
            const double freq = fields.at(4).toDouble();
            QVERIFY2(freq <= 2500.0 && freq < last_freq,
                     fields.at(4).constData()); // a falling ramp
            last_freq = freq;
            QVERIFY(qAbs(fields.at(5).toDouble() - 11.8) <= 0.11);
            QVERIFY(fields.at(6).toDouble() >= 120.0);
            // Data lines never end in an empty field, unlike the header, which has a comma before
            // its carriage return.
            QVERIFY(!lines.at(n).endsWith(",\r"));
        }
        // The current-values file holds exactly the last log line, followed by a newline.
        QCOMPARE(home.read(QStringLiteral("temp/orva_current.txt")), lines.last() + '\n');
    }

    void faulty_sensors_do_not_stop_logging() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("faulty_bus.txt"));
        live_core live;
        live.core.CommMode = 5;
        live.core.set_port_text(address);
        live.core.LogInterval = 1;
        live.core.set_log_file_name(QStringLiteral("faulty.csv"));
        live.core.devices.with([](sdi12_core::device_model& d) {
            // faulty_bus.txt is paired with this hand-written program. The run must still log,
            // must print RETRY-M and an Input Overflow Error, and CELL 3's 0M!/WAITRESP/0D0! must
            // still give a reading.
            d.log_program = QStringList{"CELL 3", "0M!", "WAITRESP", "0D0!",   "CELL 4", "5M!",
                                        "CELL 5", "8M!", "8D0!",     "CELL 6", "0D0!"};
        });
        signal_counter records(&live.core, &sdi12_core::end_of_log);
        live.core.start();
        live.core.start_stop_logging(1);
        QVERIFY(QTest::qWaitFor([&] { return records.count() >= 2; }, 60000));
        live.core.start_stop_logging(0);
        QTest::qWait(200);
        QVERIFY(live.printed.contains(QLatin1String("RETRY-M\r\n")));          // the silent sensor
        QVERIFY(live.printed.contains(QLatin1String("Input Overflow Error"))); // the runaway line
        const QList<QByteArray> lines = log_lines(home, QStringLiteral("faulty.csv"));
        QVERIFY(lines.size() >= 3);
        // Field 3 of the first data line is the value that CELL 3 logs.
        const double temp = lines.at(1).split(',').at(3).toDouble();
        QVERIFY2(temp > 12.1 && temp < 12.9,
                 lines.at(1).constData()); // the healthy sensor still counts
    }
};

QTEST_GUILESS_MAIN(tst_sim_integration)
#include "tst_sim_integration.moc"
