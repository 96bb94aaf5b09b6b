// The core on its own worker thread against the bus simulator, over TCP and over a
// pseudo-terminal: what a user sees when pointing the recorder at a bus.

#include "sdi12_core.h"
#include "signal_counter.h"
#include "sim_process.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

#include <memory>

namespace {

// A core whose worker runs for real; console output collected on the test thread.
struct live_core {
    variable_table variables{255};
    sdi12_core core{variables};
    QString printed;
    live_core() {
        QObject::connect(
            &core, &sdi12_core::printline, &core, [this](const QString& t) { printed += t; },
            Qt::QueuedConnection);
    }
    ~live_core() { core.stop_worker(); }
    QString ident(int index) const { return core.devices.lock()->list.at(index).ident; }
    QString idents() const {
        QStringList found;
        for (const idev& d : core.devices.lock()->list)
            if (!d.ident.isEmpty())
                found << d.addr;
        return found.join(QLatin1Char(','));
    }
    bool scan() {
        signal_counter listed(&core, &sdi12_core::devlist_changed);
        core.open_link();
        core.start_scan();
        QTest::qWait(50);
        return QTest::qWaitFor([&] { return core.run_flag.load() == 0 && listed.count() >= 62; },
                               60000);
    }
    // A device read by M, a wait for the service request, and D0, its values from `start`.
    void program_device(int index, int start, const QStringList& titles) {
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
        live.variables.with([](QVector<var_itm>& t) {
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
        QVERIFY(QTest::qWaitFor([&] { return records.count() >= 3; }, 30000));
        live.core.start_stop_logging(0);
        QTest::qWait(100);

        // Every record has every column, whatever arrived in the first cycle. A value that did
        // not come in time on a busy machine is "nan"; every other is its sensor's.
        const QList<QByteArray> lines = log_lines(home, QStringLiteral("demo.csv"));
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines.at(0), QByteArray("Record,Date,Time,Temp,Freq,VWTemp,Press,\r"));
        double last_freq = 1e9;
        int complete = 0;
        for (int n = 1; n < lines.size(); ++n) {
            const QList<QByteArray> fields = lines.at(n).trimmed().split(',');
            QCOMPARE(fields.size(), 7);
            QCOMPARE(fields.at(0).toInt(), n - 1);
            const QTime time = QTime::fromString(QString::fromLatin1(fields.at(2).trimmed()),
                                                 QStringLiteral("hh:mm:ss"));
            QVERIFY(time.isValid());
            if (n > 1)
                QCOMPARE(time.second() % 2, 0); // later records sit on the 2 s grid
            const auto value = [&](int i) { return fields.at(i).toDouble(); };
            const auto missing = [&](int i) { return fields.at(i) == "nan"; };
            QVERIFY2(missing(3) || (value(3) > 12.1 && value(3) < 12.9), fields.at(3).constData());
            if (!missing(4)) {
                QVERIFY2(value(4) <= 2500.0 && value(4) < last_freq,
                         fields.at(4).constData()); // a falling ramp
                last_freq = value(4);
            }
            QVERIFY(missing(5) || qAbs(value(5) - 11.8) <= 0.11);
            QVERIFY(missing(6) || value(6) >= 120.0);
            // The three values of the piezometer come from one reply: all or none.
            QCOMPARE(missing(5), missing(4));
            QCOMPARE(missing(6), missing(4));
            complete += (missing(3) || missing(4)) ? 0 : 1;
            QVERIFY(!lines.at(n).endsWith(",\r"));
        }
        QVERIFY(complete > 0);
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
        int healthy = 0;
        for (int n = 1; n < lines.size(); ++n) {
            const QList<QByteArray> fields = lines.at(n).trimmed().split(',');
            QCOMPARE(fields.size(), 7);
            // The healthy sensor still counts; the others have no value, never a made-up one.
            const double temp = fields.at(3).toDouble();
            QVERIFY2(fields.at(3) == "nan" || (temp > 12.1 && temp < 12.9),
                     lines.at(n).constData());
            healthy += fields.at(3) == "nan" ? 0 : 1;
            for (int i = 4; i <= 6; ++i)
                QCOMPARE(fields.at(i), QByteArray("nan"));
        }
        QVERIFY(healthy > 0);
    }

    // A USB adapter unplugged and plugged in again, or not there yet when logging starts (the
    // simulator goes, and its pseudo-terminal with it, then comes back on a new one under the
    // same link): the port is closed, said once, opened again at a later cycle's start, and the
    // records in between are nan.
    void a_lost_serial_port_is_opened_again_data() {
        QTest::addColumn<bool>("present_at_start");
        QTest::newRow("unplugged while logging") << true;
        QTest::newRow("absent at start") << false;
    }
    void a_lost_serial_port_is_opened_again() {
        QFETCH(bool, present_at_start);
        test_home home;
        home.write(QStringLiteral("bus.txt"),
                   "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nvalue = fixed 12.5\n");
        const QString link = home.file(QStringLiteral("dev/COM3"));
        auto sim = std::make_unique<sim_process>();
        if (present_at_start)
            QVERIFY(sim->start_pty(home.file(QStringLiteral("bus.txt")), link));
        else
            QVERIFY(QFile::link(home.file(QStringLiteral("no-adapter")), link));
        live_core live;
        live.core.CommMode = 0;
        live.core.PortNo = 3;
        live.core.LogInterval = 1;
        live.core.set_log_file_name(QStringLiteral("serial.csv"));
        live.program_device(1, 3, {QStringLiteral("T")});
        live.core.start();
        live.core.start_stop_logging(1);
        // The value of the last record that has one ("nan" when it has none), and how many
        // records there are.
        const auto last_value = [&] {
            const QList<QByteArray> lines = log_lines(home, QStringLiteral("serial.csv"));
            return lines.size() < 2 ? QByteArray() : lines.last().trimmed().split(',').value(3);
        };
        const QString lost = QStringLiteral("Serial port COM3 (");
        const auto lost_lines = [&] {
            int n = 0;
            for (const QString& line : live.printed.split(QStringLiteral("\r\n")))
                n += line.startsWith(lost) && line.contains(QLatin1String(") lost: ")) &&
                             line.endsWith(QLatin1String("; trying again every 1 s"))
                         ? 1
                         : 0;
            return n;
        };
        if (present_at_start) {
            QVERIFY(QTest::qWaitFor([&] { return last_value() == "12.500000"; }, 60000));
            sim.reset(); // unplugged
        }
        QVERIFY2(QTest::qWaitFor([&] { return lost_lines() == 1 && last_value() == "nan"; }, 60000),
                 qPrintable(live.printed));
        // Several cycles without the adapter: said once, and each record has nan.
        const int records_before = log_lines(home, QStringLiteral("serial.csv")).size();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log_lines(home, QStringLiteral("serial.csv")).size() >= records_before + 2;
            },
            60000));
        QCOMPARE(last_value(), QByteArray("nan"));
        QCOMPARE(lost_lines(), 1);

        sim = std::make_unique<sim_process>(); // plugged in again
        QVERIFY(sim->start_pty(home.file(QStringLiteral("bus.txt")), link));
        QVERIFY2(QTest::qWaitFor([&] { return last_value() == "12.500000"; }, 60000),
                 qPrintable(live.printed));
        live.core.start_stop_logging(0);
        QTest::qWait(100);
        QCOMPARE(lost_lines(), 1);
        QCOMPARE(live.printed.count(QLatin1String(") open again\r\n")), 1);
        QVERIFY(!live.printed.contains(QLatin1String("No reply to")));
    }

    // Late service requests, extra lines and a babbling sensor on one bus at once, logged by
    // the worker in real time: every value is its own sensor's, in its own column, or "nan".
    void late_extra_and_babbling_sensors_at_once() {
        test_home home;
        home.write(QStringLiteral("bus.txt"),
                   "[sensor 1]\nident = 14ORVA    LATE01 1.0SN1001\nmeasure_time = 1\n"
                   "value = fixed 12.5\nfault = late 1500 on measure every 2\n"
                   "[sensor 2]\nident = 14ORVA    EXTRA1 1.0SN2002\nmeasure_time = 1\n"
                   "value = fixed 20.25\nvalue = fixed 30.5\nfault = extra 150\n"
                   "[sensor 3]\nident = 14ORVA    BABBLE 1.0SN3003\nmeasure_time = 1\n"
                   "value = fixed 3.75\nfault = babble 2000 on data every 2\n"
                   "[sensor 4]\nident = 14ORVA    TEMP01 1.0SN4004\nmeasure_time = 1\n"
                   "value = fixed 4.125\n");
        sim_process sim;
        const QString address = sim.start_tcp(home.file(QStringLiteral("bus.txt")));
        QVERIFY(!address.isEmpty());
        live_core live;
        live.core.CommMode = 5;
        live.core.set_port_text(address);
        live.core.LogInterval = 1;
        live.core.set_log_file_name(QStringLiteral("faults.csv"));
        live.program_device(1, 3, {QStringLiteral("A")});
        live.program_device(2, 4, {QStringLiteral("B"), QStringLiteral("C")});
        live.program_device(3, 6, {QStringLiteral("D")});
        live.program_device(4, 7, {QStringLiteral("E")});
        signal_counter records(&live.core, &sdi12_core::end_of_log);
        live.core.start();
        live.core.start_stop_logging(1);
        QVERIFY(QTest::qWaitFor([&] { return records.count() >= 4; }, 120000));
        live.core.start_stop_logging(0);
        QTest::qWait(200);

        const QByteArray sent[] = {"12.500000", "20.250000", "30.500000", "3.750000", "4.125000"};
        const QList<QByteArray> lines = log_lines(home, QStringLiteral("faults.csv"));
        QVERIFY(lines.size() >= 5);
        int present[5] = {};
        for (int n = 1; n < lines.size(); ++n) {
            const QList<QByteArray> fields = lines.at(n).trimmed().split(',');
            QCOMPARE(fields.size(), 8);
            for (int i = 0; i < 5; ++i) {
                QVERIFY2(fields.at(3 + i) == "nan" || fields.at(3 + i) == sent[i],
                         lines.at(n).constData());
                present[i] += fields.at(3 + i) == "nan" ? 0 : 1;
            }
        }
        // Each sensor's values did arrive, the babbler's every other time.
        for (int i = 0; i < 5; ++i)
            QVERIFY2(present[i] > 0, qPrintable(QString::number(i)));
        QVERIFY(live.printed.contains(QLatin1String("Stray line ignored")));
        QVERIFY(live.printed.contains(QLatin1String("Device 3 since logging started: ")));
    }
};

QTEST_GUILESS_MAIN(tst_sim_integration)
#include "tst_sim_integration.moc"
