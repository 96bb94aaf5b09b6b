// The core's side of the bus over a fake link: which link each comm mode gets, what a command
// looks like on the line and when its parts go out, and how reply lines come in.

#include "bus_io.h"
#include "comm_modes.h"
#include "fake_link.h"

#include <QtTest>

#include <memory>

namespace {

struct fake_bus {
    manual_clock clock;
    std::shared_ptr<fake_line> line = std::make_shared<fake_line>();
    QStringList reported;
    QString echoed;
    QList<int> made_for; // the comm modes links were made for, in order
    bus_io io{clock, [this](const QString& text) { reported << text; },
              [this](const QString& text) { echoed += text; }};

    fake_bus() {
        io.set_link_maker([this](int mode, int, const QString&) -> std::unique_ptr<bus_link> {
            made_for << mode;
            return std::make_unique<fake_link>(line, [this] { return clock.monotonic_ms(); });
        });
    }

    // The line's events as "what@ms", the time from the first event.
    QString events() const {
        QStringList out;
        const qint64 start = line->events.isEmpty() ? 0 : line->events.first().at_ms;
        for (const fake_line::event& e : line->events) {
            const QString what = e.kind == fake_line::event::break_on ? QStringLiteral("break")
                                 : e.kind == fake_line::event::break_off
                                     ? QStringLiteral("mark")
                                     : QString::fromLatin1(e.data);
            out << what + QLatin1Char('@') + QString::number(e.at_ms - start);
        }
        return out.join(QLatin1Char(' '));
    }
};

} // namespace

class tst_bus_io : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A break of 12 ms and 12 ms of marking before a command on the SDI-12 line itself; a
    // converter takes a "%" after the same pause instead; a network converter gets "%" and the
    // command in one write. The command ends at its first line end.
    void framing_by_comm_mode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("events");
        QTest::newRow("SDI-12") << int(comm_sdi12) << "break@0 mark@12 0M!@24";
        QTest::newRow("RS485") << int(comm_rs485) << "%@0 0M!@0";
        QTest::newRow("RS485 at 9600") << int(comm_rs485_9600) << "%@0 0M!@0";
        QTest::newRow("IP Address") << int(comm_tcp) << "%0M!@0";
    }
    void framing_by_comm_mode() {
        QFETCH(int, mode);
        QFETCH(QString, events);
        fake_bus bus;
        bus.io.open(mode, 3, QStringLiteral("localhost:4001"));
        const qint64 before = bus.clock.monotonic_ms();
        bus.io.send("0M!\r\n1M!", mode);
        QCOMPARE(bus.events(), events);
        QCOMPARE(bus.line->written(), mode == comm_sdi12 ? QByteArray("0M!") : QByteArray("%0M!"));
        QCOMPARE(bus.io.bytes_sent, quint64(bus.line->written().size()));
        // The converter's pause comes before its marker.
        if (mode == comm_rs485 || mode == comm_rs485_9600)
            QCOMPARE(bus.line->events.first().at_ms - before, qint64(12));
    }

    void modes_without_a_bus_open_no_link_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("Modem") << int(comm_modem);
        QTest::newRow("File Remote") << int(comm_file_remote);
    }
    void modes_without_a_bus_open_no_link() {
        QFETCH(int, mode);
        fake_bus bus;
        bus.io.open(mode, 3, QString());
        QVERIFY(bus.made_for.isEmpty());
        QVERIFY(!bus.io.is_open());
    }

    // A serial port is opened anew each time; a link for another port is made afresh.
    void a_link_is_kept_for_its_mode_and_port() {
        fake_bus bus;
        bus.io.open(comm_sdi12, 3, QString());
        bus.io.open(comm_sdi12, 3, QString());
        QCOMPARE(bus.made_for, (QList<int>{comm_sdi12}));
        QCOMPARE(bus.line->opens, 2);
        bus.io.open(comm_sdi12, 4, QString());
        bus.io.open(comm_tcp, 4, QStringLiteral("h:1"));
        QCOMPARE(bus.made_for, (QList<int>{comm_sdi12, comm_sdi12, comm_tcp}));
    }

    // What the link says went wrong reaches the console; commands then go nowhere.
    void a_link_that_does_not_open_is_reported() {
        fake_bus bus;
        bus.line->open_fails = true;
        bus.line->open_errors = QStringList{"File Error 2", "DCB error"};
        bus.io.open(comm_sdi12, 3, QString());
        QCOMPARE(bus.reported, bus.line->open_errors);
        bus.io.send("0M!", comm_sdi12);
        QVERIFY(bus.line->events.isEmpty());
        QCOMPARE(bus.io.bytes_sent, quint64(0));
    }

    // Release closes a serial port for other programs; a network connection is not a port.
    void release_closes_only_a_serial_port_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("open_after");
        QTest::newRow("SDI-12") << int(comm_sdi12) << false;
        QTest::newRow("IP Address") << int(comm_tcp) << true;
    }
    void release_closes_only_a_serial_port() {
        QFETCH(int, mode);
        QFETCH(bool, open_after);
        fake_bus bus;
        bus.io.open(mode, 3, QStringLiteral("h:1"));
        QVERIFY(bus.io.is_open());
        bus.io.release();
        QCOMPARE(bus.io.is_open(), open_after);
    }

    // One line per receive step at most; the characters are echoed as they come.
    void reply_lines_come_in_one_at_a_time() {
        fake_bus bus;
        bus.io.open(comm_tcp, 0, QStringLiteral("h:1"));
        bus.line->input = "0+1.5\r\n1+2\r\n";
        QVERIFY(bus.io.receive_step());
        QCOMPARE(bus.io.line_count, 1);
        QCOMPARE(bus.io.last_line, QByteArray("0+1.5\r"));
        QVERIFY(bus.io.receive_step());
        QCOMPARE(bus.io.line_count, 2);
        QCOMPARE(bus.io.last_line, QByteArray("1+2\r"));
        QVERIFY(!bus.io.receive_step());
        QCOMPARE(bus.echoed, QStringLiteral("0+1.5\r\r\n1+2\r\r\n"));
        QCOMPARE(bus.io.bytes_received, quint64(12));
    }
};

QTEST_GUILESS_MAIN(tst_bus_io)
#include "tst_bus_io.moc"
