// The link to the bus: how a command goes on the wire in each comm mode and how reply lines are
// assembled, over a real loopback socket and a real pseudo-terminal.

#include "core_driver.h"
#include "loopback_peer.h"
#include "pty_pair.h"
#include "test_home.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {

// A core driven by hand whose network link is connected to a loopback peer.
struct tcp_rig {
    test_home home;
    loopback_peer peer;
    core_driver drv;

    bool connect() {
        drv.core.CommMode = 5;
        drv.core.set_port_text(peer.port_text());
        drv.core.open_link();
        drv.run_turns(1);
        if (!peer.accept())
            return false;
        drv.after_turn = [this] { peer.wait_for_total(drv.access.bytes_sent()); };
        return true;
    }
    // The core reads what was sent before the clock moves on, however busy the machine is.
    void send(const QByteArray& bytes) {
        const quint64 before = drv.access.bytes_received();
        peer.send(bytes);
        QElapsedTimer waited;
        waited.start();
        while (drv.access.bytes_received() < before + quint64(bytes.size()) &&
               waited.elapsed() < 10000)
            drv.core.run_once();
    }
};

// Runs the receive step until a whole line has come in.
bool receive_line(core_driver& drv) {
    drv.core.run_flag = 1; // mode 0 steps nothing: the receive step is driven directly
    return drv.run_until([&] {
        drv.access.receive_step();
        return drv.access.line_count() == 1;
    });
}

} // namespace

class tst_link : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tcp_commands_carry_the_marker_and_stop_at_a_line_end_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("plain") << QByteArray("0M!") << QByteArray("%0M!");
        QTest::newRow("trailing CR LF") << QByteArray("0M!\r\n") << QByteArray("%0M!");
        QTest::newRow("embedded LF") << QByteArray("0D0!\n1D0!") << QByteArray("%0D0!");
        QTest::newRow("embedded CR") << QByteArray("?I!\rjunk") << QByteArray("%?I!");
    }
    void tcp_commands_carry_the_marker_and_stop_at_a_line_end() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, wire);
        tcp_rig rig;
        QVERIFY(rig.connect());
        loopback_peer& peer = rig.peer;
        core_driver& drv = rig.drv;
        drv.access.send_command(command);
        QCOMPARE(peer.take_received(200), wire);
    }

    void reply_line_keeps_its_CR_and_counts() {
        tcp_rig rig;
        QVERIFY(rig.connect());
        loopback_peer& peer = rig.peer;
        core_driver& drv = rig.drv;
        peer.send("0+1.23\r\n");
        QVERIFY(receive_line(drv));
        QCOMPARE(drv.access.last_line(), QByteArray("0+1.23\r"));
        QCOMPARE(drv.access.byte_count(), 7);
        QVERIFY(drv.printed.startsWith(QStringLiteral("0+1.23\r\r\n"))); // echo, then the line end
    }

    void overlong_input_is_dropped_and_reception_goes_on() {
        tcp_rig rig;
        QVERIFY(rig.connect());
        loopback_peer& peer = rig.peer;
        core_driver& drv = rig.drv;
        peer.send(QByteArray(251, 'x') + "0+5\r\n");
        QVERIFY(receive_line(drv));
        QCOMPARE(drv.access.last_line(), QByteArray("0+5\r"));
        QCOMPARE(drv.printed.count(QLatin1String("Input Overflow Error")),
                 1); // follows the echoed garbage
    }

    void nothing_is_read_while_the_run_flag_is_clear() {
        tcp_rig rig;
        QVERIFY(rig.connect());
        loopback_peer& peer = rig.peer;
        core_driver& drv = rig.drv;
        peer.send("0\r\n");
        QTest::qWait(50);
        for (int i = 0; i < 20; ++i)
            QVERIFY(!drv.access.receive_step());
        QCOMPARE(drv.access.byte_count(), 0);
    }

    void serial_framing_by_comm_mode_data() {
        QTest::addColumn<int>("comm_mode");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("pause_ms"); // break and marking, or the converter's pause
        QTest::newRow("SDI-12: break, marking, command") << 0 << QByteArray("0M!") << 24;
        QTest::newRow("RS485: pause, marker, command") << 1 << QByteArray("%0M!") << 12;
        QTest::newRow("RS485 9600: pause, marker, command") << 4 << QByteArray("%0M!") << 12;
    }
    void serial_framing_by_comm_mode() {
        QFETCH(int, comm_mode);
        QFETCH(QByteArray, wire);
        QFETCH(int, pause_ms);
        test_home home;
        pty_pair pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.link_as(home.file(QStringLiteral("dev/COM3"))));
        core_driver drv;
        drv.core.CommMode = comm_mode;
        drv.core.PortNo = 3;
        drv.core.open_link();
        drv.run_turns(1);
        QVERIFY2(!drv.printed.contains(QLatin1String("Error")), qPrintable(drv.printed));
        const qint64 before = drv.clock.utc_ms();
        drv.access.send_command("0M!\r\n");
        QCOMPARE(drv.clock.utc_ms() - before, qint64(pause_ms));
        QCOMPARE(pty.read(), wire);

        // And back: a reply line through the pseudo-terminal.
        pty.write("0+2.5\r\n");
        QVERIFY(receive_line(drv));
        QCOMPARE(drv.access.last_line(), QByteArray("0+2.5\r"));
    }

    void port_that_cannot_be_opened_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("COM9") << 9;
        QTest::newRow("COM10") << 10;
    }
    void port_that_cannot_be_opened() {
        QFETCH(int, port);
        test_home home;
        // A link to nowhere: the open fails with "no such file".
        QVERIFY(QFile::link(home.file(QStringLiteral("missing")),
                            home.file(QStringLiteral("dev/COM%1").arg(port))));
        core_driver drv;
        drv.core.PortNo = port;
        drv.core.open_link();
        drv.run_turns(1);
        QCOMPARE(drv.count_lines(QStringLiteral("File Error 2")), 1);
        // The port, the device and the reason in words; nothing about settings never applied.
        QCOMPARE(drv.count_lines(QStringLiteral("Serial port COM%1 (%2) cannot be opened: no such "
                                                "file or directory")
                                     .arg(port)
                                     .arg(home.file(QStringLiteral("missing")))),
                 1);
        QVERIFY2(!drv.printed.contains(QLatin1String("DCB")), qPrintable(drv.printed));
        // Sending and receiving on a port that is not open do nothing and do not fail.
        drv.access.send_command("0M!");
        drv.core.run_flag = 1;
        QVERIFY(!drv.access.receive_step());
    }

    // On a pseudo-terminal the line settings don't apply, and that is no fault worth a line.
    void a_pseudo_terminal_opens_without_complaints() {
        test_home home;
        pty_pair pty;
        QVERIFY(pty.valid());
        QVERIFY(pty.link_as(home.file(QStringLiteral("dev/COM3"))));
        core_driver drv;
        drv.core.PortNo = 3;
        drv.core.open_link();
        drv.core.open_link();
        drv.run_turns(1);
        QVERIFY(drv.access.link_open());
        QCOMPARE(drv.printed, QString());
    }

    void a_refused_connection_says_why() {
        quint16 port = 0;
        {
            QTcpServer gone; // a port where nothing listens any more
            QVERIFY(gone.listen(QHostAddress::LocalHost));
            port = gone.serverPort();
        }
        test_home home;
        core_driver drv;
        drv.core.CommMode = 5;
        drv.core.set_port_text(QStringLiteral("127.0.0.1:%1").arg(port));
        drv.core.open_link();
        drv.run_turns(1);
        QCOMPARE(
            drv.count_lines(
                QStringLiteral("cannot connect to 127.0.0.1:%1: connection refused").arg(port)),
            1);
    }

    // A PortNo of megabytes (a hand-edited config.xml) is quoted cut short, with its length.
    void a_huge_port_text_is_quoted_bounded() {
        test_home home;
        core_driver drv;
        drv.core.CommMode = 5;
        const QString huge = QStringLiteral("127.0.0.1:0") + QString(1 << 20, QLatin1Char('7'));
        drv.core.set_port_text(huge);
        drv.core.set_log_file_name(QStringLiteral("huge.csv"));
        drv.core.start_stop_logging(1);
        QVERIFY(drv.run_until([&] { return drv.core.record_counter() >= 1; }, 200000));
        const QStringList connecting = drv.lines().filter(QStringLiteral("Connecting to "));
        QCOMPARE(connecting.size(), 1);
        QCOMPARE(connecting.first(), QStringLiteral("Connecting to ") + huge.left(200) +
                                         QStringLiteral("... (%1 characters)").arg(huge.size()));
        for (const QString& line : drv.lines())
            QVERIFY2(line.size() < 300, qPrintable(line.left(300)));
    }

    void single_command_round_trip() {
        tcp_rig rig;
        QVERIFY(rig.connect());
        core_driver& drv = rig.drv;
        QSignalSpy finished(&drv.core, &sdi12_core::command_finished);
        QSignalSpy event(&drv.core, &sdi12_core::cmd_event);
        drv.core.do_cmd(QStringLiteral("0A5!"), 1);
        drv.run_turns(2);
        loopback_peer& peer = rig.peer;
        QCOMPARE(peer.take_received(200), QByteArray("%0A5!"));
        rig.send("5\r\n");
        QVERIFY(drv.run_until([&] { return finished.count() == 1; }, 5000));
        QCOMPARE(drv.core.last_cmd_reply(), QStringLiteral("5\r"));
        QCOMPARE(event.count(), 1);
        QCOMPARE(event.at(0).at(0).toInt(), 1);
        QCOMPARE(drv.core.mode_name(), QStringLiteral("IDLE"));
    }

    void unanswered_command_ends_quietly_after_a_second() {
        tcp_rig rig;
        QVERIFY(rig.connect());
        core_driver& drv = rig.drv;
        QSignalSpy finished(&drv.core, &sdi12_core::command_finished);
        drv.core.do_cmd(QStringLiteral("9I!"), 1);
        drv.run_turns(990);
        QCOMPARE(drv.access.step(), 2);
        drv.run_turns(20);
        QCOMPARE(drv.access.step(), 9);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(drv.core.mode.load(), int(sdi12_core::mode_command)); // still listening
    }
};

QTEST_GUILESS_MAIN(tst_link)
#include "tst_link.moc"
