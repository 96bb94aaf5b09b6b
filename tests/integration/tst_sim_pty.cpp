/*
 * Drives pty_transport inside this process and opens its pseudo-terminal from the other side with
 * QSerialPort, as the recorder would. pty_sim builds a sim_bus from text, a bus_driver over it and
 * the transport over the driver. Each test opens the transport and sometimes links a path to its
 * terminal. It then opens recorder_port on that path or on terminal_name(), writes commands and
 * waits for the replies with QTRY. Other slots check that the link goes away with the transport,
 * that a stale link is replaced and that a regular file is left alone.
 */
#include "bus_driver.h"
#include "pty_transport.h"
#include "sim_bus.h"
#include "sim_client.h"
#include "sim_test_bus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int wait_ms = 5000;

// Sensor 1 has a fixed value and sensor 3 only an identification; the replies below use addresses
// 1 and 3.
const QByteArray pty_bus = "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nvalue = fixed 1\n"
                           "[sensor 3]\nident = 14ORVA    MULTI6 1.0SN3003\n";

struct pty_sim {
    // Members are built in declaration order, so bus exists before driver takes it and driver
    // before transport takes it. Reordering the fields would hand over unbuilt objects.
    pty_sim(bus_framing framing, bool marker_required)
        : bus(bus_from_text(pty_bus), framing)
        , transport(driver, marker_required) {}
    sim_bus bus;
    bus_driver driver{bus};
    pty_transport transport;
};

// The port as the recorder opens it: by a link in the dev folder, 1200 baud 7E1.
struct recorder_port {
    QSerialPort port;
    // received is bound to port, so it collects everything the port reads for the tests to
    // compare.
    received_bytes received{&port};

    bool open(const QString& path) {
        port.setPortName(path);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        // Line settings are applied after a successful open. A failed open returns false and
        // leaves errorString() for the caller's message.
        port.setBaudRate(QSerialPort::Baud1200);
        port.setDataBits(QSerialPort::Data7);
        port.setParity(QSerialPort::EvenParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        return true;
    }
    void send(const QByteArray& bytes) {
        port.write(bytes);
        // Waiting after each write sends the pieces of a multi-part row one after the other.
        port.waitForBytesWritten(wait_ms);
    }
};

} // namespace

// The pseudo-terminal transport, opened from the other side like a serial port.
class tst_sim_pty : public QObject {
    Q_OBJECT
private:
    // The temporary folder lives as long as the test object, so all slots share it and the same
    // link path. Each slot relies on the earlier transport having removed its link, or on link_to
    // replacing it.
    QTemporaryDir dir_;

    // A name of this process's own: the serial port's lock file is named after it.
    QString link_path() const {
        return dir_.filePath(
            QStringLiteral("dev/COMSIM%1").arg(QCoreApplication::applicationPid()));
    }

private Q_SLOTS:
    void answers_on_the_terminal_data() {
        QTest::addColumn<bool>("rs485");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArray>("received");
        using L = QByteArrayList;
        // The direct rows use no reply prefix and no marker. Echo returns the command itself
        // before the reply, giving "1!1\r\n".
        QTest::newRow("direct") << false << false << L{"1I!"}
                                << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n");
        // "3" and "!" arrive in separate writes, so the transport must assemble a command across
        // reads.
        QTest::newRow("direct, one character at a time")
            << false << false << L{"3", "!"} << QByteArray("3\r\n");
        QTest::newRow("direct with echo") << false << true << L{"1!"} << QByteArray("1!1\r\n");
        // The RS485 rows need the % marker, and every reply starts with '>'.
        QTest::newRow("RS485") << true << false << L{"%1I!"}
                               << QByteArray(">114ORVA    TEMP01 1.0SN1001\r\n");
        // "1I!" has no marker and gets nothing. Only "%3!" is answered, so the whole received text
        // is ">3\r\n".
        QTest::newRow("RS485 needs the marker")
            << true << false << L{"1I!", "%3!"} << QByteArray(">3\r\n");
        QTest::newRow("RS485 with echo") << true << true << L{"%3!"} << QByteArray("3!>3\r\n");
    }
    void answers_on_the_terminal() {
        QFETCH(bool, rs485);
        QFETCH(bool, echo);
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, received);
        bus_framing framing;
        framing.echo = echo;
        // '\0' means no reply prefix, as in the direct rows.
        framing.reply_prefix = rs485 ? '>' : '\0';
        pty_sim sim(framing, rs485);
        QString error;
        QVERIFY2(sim.transport.open(&error), qPrintable(error));
        QVERIFY2(sim.transport.link_to(link_path(), &error), qPrintable(error));

        recorder_port recorder;
        // Opening through the link rather than terminal_name() checks that the link leads to a
        // working terminal.
        QVERIFY2(recorder.open(link_path()), qPrintable(recorder.port.errorString()));
        for (const QByteArray& bytes : writes)
            recorder.send(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.received.bytes, received, wait_ms);
    }

    void break_calls_are_harmless() {
        pty_sim sim({}, false);
        QString error;
        QVERIFY2(sim.transport.open(&error), qPrintable(error));
        recorder_port recorder;
        QVERIFY(recorder.open(sim.transport.terminal_name()));
        // As the recorder sends in direct mode: break on, off, then the command.
        recorder.port.setBreakEnabled(true);
        recorder.port.setBreakEnabled(false);
        recorder.send("1!");
        QTRY_COMPARE_WITH_TIMEOUT(recorder.received.bytes, QByteArray("1\r\n"), wait_ms);
    }

    void terminal_survives_the_recorder_closing_it() {
        pty_sim sim({}, false);
        QString error;
        QVERIFY2(sim.transport.open(&error), qPrintable(error));
        {
            recorder_port first;
            QVERIFY(first.open(sim.transport.terminal_name()));
            first.send("1!");
            QTRY_COMPARE_WITH_TIMEOUT(first.received.bytes, QByteArray("1\r\n"), wait_ms);
        }
        recorder_port second;
        QVERIFY(second.open(sim.transport.terminal_name()));
        second.send("3!");
        QTRY_COMPARE_WITH_TIMEOUT(second.received.bytes, QByteArray("3\r\n"), wait_ms);
    }

    void link_goes_with_the_transport() {
        QString error;
        {
            pty_sim sim({}, false);
            QVERIFY2(sim.transport.open(&error), qPrintable(error));
            QVERIFY2(sim.transport.link_to(link_path(), &error), qPrintable(error));
            // The link must point exactly at the transport's terminal.
            QCOMPARE(QFileInfo(link_path()).symLinkTarget(), sim.transport.terminal_name());
        }
        // Both checks are needed: a dangling link is still a symlink but does not exist, and
        // exists() catches any other file left at the path.
        QVERIFY(!QFileInfo(link_path()).isSymLink());
        QVERIFY(!QFileInfo::exists(link_path()));
    }

    void old_link_is_replaced() {
        QDir().mkpath(QFileInfo(link_path()).absolutePath());
        // A dangling link, as an earlier run that did not clean up could leave it.
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/nothing-here"), link_path()));
        pty_sim sim({}, false);
        QString error;
        QVERIFY2(sim.transport.open(&error), qPrintable(error));
        QVERIFY2(sim.transport.link_to(link_path(), &error), qPrintable(error));
        QCOMPARE(QFileInfo(link_path()).symLinkTarget(), sim.transport.terminal_name());
    }

    void file_is_not_replaced() {
        // A plain file, not a link: link_to must refuse it with "is not a link" and leave its
        // contents untouched.
        const QString path = dir_.filePath(QStringLiteral("COM7"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        pty_sim sim({}, false);
        QString error;
        QVERIFY2(sim.transport.open(&error), qPrintable(error));
        QVERIFY(!sim.transport.link_to(path, &error));
        QVERIFY2(error.contains(QStringLiteral("is not a link")), qPrintable(error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
};

QTEST_GUILESS_MAIN(tst_sim_pty)
#include "tst_sim_pty.moc"
