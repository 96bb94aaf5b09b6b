// The device scan, driven by hand against a loopback peer that plays the bus.

#include "core_driver.h"
#include "loopback_peer.h"
#include "test_home.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Returns a copy of the device entry at `index`, taken from the list behind the devices lock, so a
// test can inspect it without holding the lock.
idev device(sdi12_core& core, int index) {
    return core.devices.lock()->list.at(index);
}

// A core in network mode (CommMode 5) linked to a loopback peer that stands in for the bus, with a
// console and clock that the test advances by hand through `drv`.
struct scan_rig {
    test_home home;
    loopback_peer peer;
    core_driver drv;

    // The settings are made before open_link(), and one turn runs before peer.accept() checks that
    // the connection has arrived.
    explicit scan_rig(int scan_pause) {
        drv.core.CommMode = 5;
        drv.core.ScanPause = scan_pause;
        drv.core.set_port_text(peer.port_text());
        drv.core.open_link();
        drv.run_turns(1);
        QVERIFY(peer.accept());
        // After each turn, waits until the peer has every byte the core has sent so far, so a
        // command is visible to the predicate in scan() within the turn that sent it.
        drv.after_turn = [this] { peer.wait_for_total(drv.access.bytes_sent()); };
    }
    // Runs the scan, answering each identify command from `answers`; returns the clock time used.
    qint64 scan(const QMap<QByteArray, QByteArray>& answers) {
        // Time is measured on drv.clock, which the turns advance, so the result depends on the
        // turns run and not on how fast the machine is.
        const qint64 started = drv.clock.utc_ms();
        drv.core.start_scan();
        drv.run_turns(1); // the worker takes the request
        QByteArray sent;
        // Collects what the core sent and answers each identify command once it appears. Removing
        // the answered command from `sent` keeps it from being answered again. The scan is over
        // when run_flag is back to 0 and access.step() is 0.
        drv.run_until(
            [&] {
                sent += peer.take_received();
                for (auto it = answers.begin(); it != answers.end(); ++it) {
                    // For the key "bI!", this matches "%bI!" in the bytes the core sent.
                    if (sent.contains('%' + it.key())) {
                        send(it.value());
                        sent.replace('%' + it.key(), "");
                    }
                }
                return drv.core.run_flag.load() == 0 && drv.access.step() == 0;
            },
            200000);
        return drv.clock.utc_ms() - started;
    }
    // The core reads what was sent before the clock moves on, however busy the machine is.
    void send(const QByteArray& bytes) {
        // Calls run_once() rather than running turns, so the clock stays put until all of `bytes`
        // has arrived. The 10 s limit is wall time.
        const quint64 before = drv.access.bytes_received();
        peer.send(bytes);
        QElapsedTimer waited;
        waited.start();
        while (drv.access.bytes_received() < before + quint64(bytes.size()) &&
               waited.elapsed() < 10000)
            drv.core.run_once();
    }
};

} // namespace

class tst_scan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With ScanPause 0 the network wait per silent address is 500; otherwise it is the pause
    // itself. The wait applies to each of the 62 addresses.
    void wait_per_silent_address_data() {
        QTest::addColumn<int>("scan_pause");
        QTest::addColumn<int>("per_address_ms");
        QTest::newRow("network default") << 0 << 500;
        QTest::newRow("scan pause set") << 1000 << 1000;
        QTest::newRow("short pause") << 50 << 50;
    }
    void wait_per_silent_address() {
        QFETCH(int, scan_pause);
        QFETCH(int, per_address_ms);
        scan_rig rig(scan_pause);
        QSignalSpy listed(&rig.drv.core, &sdi12_core::devlist_changed);
        const qint64 used = rig.scan({});
        // Allows 5 per address. For the default, 62 × 500 = 31000 is accepted from 30690 to 31310.
        QVERIFY2(qAbs(used - 62 * per_address_ms) <= 62 * 5, qPrintable(QString::number(used)));
        // Every address, silent ones included, is listed and signalled once, and it has an empty
        // ident.
        QCOMPARE(listed.count(), 62);
        for (int i = 0; i < 62; ++i) {
            QVERIFY(device(rig.drv.core, i).listed);
            QVERIFY(device(rig.drv.core, i).ident.isEmpty());
        }
        QCOMPARE(rig.drv.core.mode_name(), QStringLiteral("SCANNING"));
        QCOMPARE(rig.drv.core.run_flag.load(), 0);
    }

    // Index 11 is address b, 35 is z and 61 is Z. The stored ident keeps the '\r' of the reply but
    // not its '\n'.
    void answering_devices_keep_their_ident() {
        scan_rig rig(100);
        rig.drv.core.devices.with([](sdi12_core::device_model& d) {
            d.list[11].cfg_file = QStringLiteral("old.xml");
            d.list[11].description = QStringLiteral("old");
        });
        rig.scan({{"bI!", "b14ORVA    VWP200 2.1SN2002\r\n"}, {"ZI!", "Z13OTHER   X 1.0\r\n"}});
        QCOMPARE(device(rig.drv.core, 11).ident, QStringLiteral("b14ORVA    VWP200 2.1SN2002\r"));
        // A binding made without a known identification has nothing to compare with: kept.
        QCOMPARE(device(rig.drv.core, 11).cfg_file, QStringLiteral("old.xml"));
        QCOMPARE(device(rig.drv.core, 11).description, QStringLiteral("old"));
        QCOMPARE(device(rig.drv.core, 61).ident, QStringLiteral("Z13OTHER   X 1.0\r"));
        QCOMPARE(device(rig.drv.core, 35).ident, QString()); // "z" is not "Z"
        const int at = rig.drv.printed.indexOf(QLatin1String("scanning address b"));
        QVERIFY(at >= 0);
        // The identification is printed on the console after the line announcing the scan of
        // address b.
        QVERIFY(rig.drv.printed.indexOf(QLatin1String("b14ORVA"), at) > at);
    }

    // `before` is the identification stored with the binding and `reply` is what address b
    // answers, empty for silence. The second row checks that a stored ident without its '\r' still
    // matches.
    void bindings_stay_with_the_same_sensors_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line"); // on the console; empty: the binding is kept
        const QString vwp = QStringLiteral("b14ORVA    VWP200 2.1SN2002\r");
        QTest::newRow("the same sensor")
            << vwp << QByteArray("b14ORVA    VWP200 2.1SN2002\r\n") << QString();
        QTest::newRow("the same, its line end not kept by the file")
            << vwp.trimmed() << QByteArray("b14ORVA    VWP200 2.1SN2002\r\n") << QString();
        QTest::newRow("another sensor at the address")
            << vwp << QByteArray("b14ORVA    VWP200 2.1SN2999\r\n")
            << "Device b: identification changed, binding to old.xml dropped";
        QTest::newRow("no answer")
            << vwp << QByteArray() << "Device b: no answer, binding to old.xml dropped";
    }
    // Binds address b to one column at 3, with an M command written for address 'a'.
    // build_log_program() turns it into "bM!" in the log program and titles column 3 "P(b)". Both
    // of these vanish when the binding is dropped.
    void bindings_stay_with_the_same_sensors() {
        QFETCH(QString, before);
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        scan_rig rig(100);
        sdi12_core& core = rig.drv.core;
        core.devices.with([&](sdi12_core::device_model& d) {
            idev& b = d.list[11];
            b.ident = before;
            b.cfg_file = QStringLiteral("old.xml");
            b.description = QStringLiteral("old");
            b.start_col = 3;
            b.cells = 1;
            b.logs = {dev_log{0, QStringLiteral("P"), QStringLiteral("aM!")}};
        });
        core.build_log_program();
        QSignalSpy finished(&core, &sdi12_core::scan_finished);
        QMap<QByteArray, QByteArray> answers;
        // With no entry for "bI!", the identify command is never answered, which gives the "no
        // answer" row.
        if (!reply.isEmpty())
            answers.insert("bI!", reply);
        rig.scan(answers);

        const bool kept = line.isEmpty();
        QCOMPARE(device(core, 11).cfg_file, kept ? QStringLiteral("old.xml") : QString());
        QCOMPARE(device(core, 11).description, kept ? QStringLiteral("old") : QString());
        // start_col stays 3 whether the binding is kept or dropped.
        QCOMPARE(device(core, 11).start_col, 3);
        QCOMPARE(core.devices.lock()->log_program.contains(QStringLiteral("bM!")), kept);
        QCOMPARE(rig.drv.variables.lock()->at(3).title, kept ? QStringLiteral("P(b)") : QString());
        const bool printed = rig.drv.printed.contains(QLatin1String("binding to old.xml dropped"));
        QCOMPARE(printed, !kept);
        if (!kept)
            QVERIFY2(rig.drv.printed.contains(line), qPrintable(rig.drv.printed));
        QCOMPARE(finished.count(), 1);
        // The first argument of scan_finished counts the devices that answered. The second counts
        // the bindings dropped.
        QCOMPARE(finished.first().at(0).toInt(), reply.isEmpty() ? 0 : 1); // devices found
        QCOMPARE(finished.first().at(1).toInt(), kept ? 0 : 1);            // bindings dropped
    }

    // A line that is no identification of the address asked is stray: it names no device.
    void a_line_that_answers_another_command_is_stray_data() {
        // Each line is the reply to "5I!". The rows are an identification starting with another
        // address (7), a reply to an M command, a values reply and a bare service request.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("another address") << QByteArray("714ORVA    TEMP01 1.0SN1001\r\n");
        QTest::newRow("a measurement reply") << QByteArray("50013\r\n");
        QTest::newRow("values") << QByteArray("5+12.5\r\n");
        QTest::newRow("service request") << QByteArray("5\r\n");
    }
    void a_line_that_answers_another_command_is_stray() {
        QFETCH(QByteArray, line);
        scan_rig rig(100);
        rig.scan({{"5I!", line}});
        // The other address's line fills neither entry 7 nor entry 5, yet address 5 is still
        // listed.
        QCOMPARE(device(rig.drv.core, 7).ident, QString());
        QCOMPARE(device(rig.drv.core, 5).ident, QString());
        QVERIFY(device(rig.drv.core, 5).listed);
        QVERIFY(rig.drv.printed.contains(QLatin1String("Stray line ignored: ") +
                                         QString::fromLatin1(line.trimmed())));
    }

    // ScanPause is 200 here. The 29-character reply takes 29 × 40 = 1160 turns at the first pace
    // and is kept. At the second pace it takes 29 × 60 = 1740 turns, and ident 0 stays empty.
    void slow_reply_is_not_cut_off_data() {
        QTest::addColumn<int>("pace_ms");
        QTest::addColumn<QString>("ident");
        QTest::newRow("slower than the wait, within the longest reply")
            << 40 << "014ORVA    TEMP01 1.0SN1001\r";
        QTest::newRow("still coming after the longest reply") << 60 << "";
    }
    void slow_reply_is_not_cut_off() {
        QFETCH(int, pace_ms);
        QFETCH(QString, ident);
        scan_rig rig(200);
        rig.drv.core.start_scan();
        // Waits until the identify command for address 0 has gone out before the reply starts.
        QVERIFY(rig.drv.run_until([&] { return rig.peer.take_received().contains("%0I!"); }));
        // One character every pace_ms: the line takes longer than the scan wait.
        for (char c : QByteArray("014ORVA    TEMP01 1.0SN1001\r\n")) {
            rig.send(QByteArray(1, c));
            rig.drv.run_turns(pace_ms);
        }
        QVERIFY(rig.drv.run_until([&] { return rig.drv.core.run_flag.load() == 0; }, 100000));
        QCOMPARE(device(rig.drv.core, 0).ident, ident);
    }

    // `stored_on` is the index expected to receive the ident, or -1 for none. ">313ORVA" names
    // address 3 in its second character.
    void rs485_reply_names_its_address_in_the_second_character_data() {
        QTest::addColumn<int>("comm_mode");
        QTest::addColumn<int>("stored_on");
        QTest::newRow("RS485") << 1 << 3;
        QTest::newRow("RS485 9600") << 4 << 3;
        QTest::newRow("SDI-12 reads the first") << 0 << -1; // ">" is no address
        QTest::newRow("network reads the first") << 5 << -1;
    }
    // No link or scan is involved: the reply goes straight to parse_ident_reply on a fresh core.
    void rs485_reply_names_its_address_in_the_second_character() {
        QFETCH(int, comm_mode);
        QFETCH(int, stored_on);
        core_driver drv;
        drv.core.CommMode = comm_mode;
        QSignalSpy changed(&drv.core, &sdi12_core::devlist_changed);
        drv.access.parse_ident_reply(">313ORVA\r");
        for (int i = 0; i < 62; ++i)
            QCOMPARE(device(drv.core, i).ident.isEmpty(), i != stored_on);
        QCOMPARE(changed.count(), stored_on >= 0 ? 1 : 0);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_scan)
#include "tst_scan.moc"
