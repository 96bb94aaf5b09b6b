/*
 * Runs tcp_transport inside this process on a loopback port the system picks, and talks to it with
 * real QTcpSocket clients. Before each slot, init builds a fresh tcp_sim (bus, then driver, then
 * transport) and listens; cleanup destroys it, so no bus state passes between slots.
 * connected_client gives a connected socket, with a collector of its received bytes, or null. The
 * slots cover the % marker framing, bus state that outlives a connection, the drop fault, replies
 * going only to the asking client, and listen errors.
 */
#include "bus_driver.h"
#include "sim_bus.h"
#include "sim_client.h"
#include "sim_test_bus.h"
#include "tcp_transport.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

constexpr int wait_ms = 5000;

// Sensor 1 measures in 1 second and is ready after 50 ms. Sensor 9 has a fault that drops the
// connection on data.
const QByteArray tcp_bus = "[sensor 1]\n"
                           "ident = 14ORVA    TEMP01 1.0SN1001\n"
                           "measure_time = 1\n"
                           "ready_ms = 50\n"
                           "value = fixed 12.5\n"
                           "[sensor 9]\n"
                           "ident = 14ORVA    DROP01 1.0SN0900\n"
                           "value = fixed 9\n"
                           "fault = drop on data\n";

// The simulator's TCP side, in this process, on a free loopback port.
struct tcp_sim {
    sim_bus bus{bus_from_text(tcp_bus)};
    bus_driver driver{bus};
    tcp_transport transport{driver};
};

struct tcp_client {
    QTcpSocket socket;
    received_bytes received{&socket};
};

} // namespace

// The network-converter transport with a real socket on loopback.
class tst_sim_tcp : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<tcp_sim> sim_;

    // Returns null if the connection is not made within wait_ms, so every caller checks the
    // pointer before using it.
    std::unique_ptr<tcp_client> connected_client() {
        auto client = std::make_unique<tcp_client>();
        client->socket.connectToHost(QStringLiteral("127.0.0.1"), sim_->transport.port());
        if (!client->socket.waitForConnected(wait_ms))
            client.reset();
        return client;
    }

private Q_SLOTS:
    void init() {
        sim_ = std::make_unique<tcp_sim>();
        QString error;
        // Port 0 asks the system for a free port, so port() must then report the real, non-zero
        // port, and address_text must show it as host:port.
        QVERIFY2(sim_->transport.listen(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
        QVERIFY(sim_->transport.port() != 0);
        QCOMPARE(sim_->transport.address_text(),
                 QStringLiteral("127.0.0.1:%1").arg(sim_->transport.port()));
    }
    void cleanup() { sim_.reset(); }

    void answers_commands_data() {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArray>("received");
        using L = QByteArrayList;
        QTest::newRow("one command") << L{"%1I!"} << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n");
        QTest::newRow("command in pieces")
            << L{"%1", "I!"} << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n");
        // Two commands in one write are both answered, in order.
        QTest::newRow("two commands in one write") << L{"%1!%9!"} << QByteArray("1\r\n9\r\n");
        // The second command's reply shows the first was read and ignored.
        QTest::newRow("command without marker ignored") << L{"1I!", "%1!"} << QByteArray("1\r\n");
        // Following SDI-12, "10011" is address 1, time "001" from measure_time = 1 and one value.
        // After ready_ms the sensor sends its service request, which is just its address and CR
        // LF.
        QTest::newRow("service request") << L{"%1M!"} << QByteArray("10011\r\n1\r\n");
    }
    void answers_commands() {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, received);
        const std::unique_ptr<tcp_client> client = connected_client();
        QVERIFY(client);
        for (const QByteArray& bytes : writes) {
            client->socket.write(bytes);
            QVERIFY(client->socket.waitForBytesWritten(wait_ms));
        }
        QTRY_COMPARE_WITH_TIMEOUT(client->received.bytes, received, wait_ms);
    }

    void reconnected_client_finds_the_bus_as_it_was() {
        {
            const std::unique_ptr<tcp_client> first = connected_client();
            QVERIFY(first);
            // A5 moves sensor 1 to address 5. The second client's "%5I!" is answered only because
            // the bus, and with it the new address, outlives the first connection.
            first->socket.write("%1A5!");
            QTRY_COMPARE_WITH_TIMEOUT(first->received.bytes, QByteArray("5\r\n"), wait_ms);
            first->socket.disconnectFromHost();
        }
        const std::unique_ptr<tcp_client> second = connected_client();
        QVERIFY(second);
        second->socket.write("%5I!");
        QTRY_COMPARE_WITH_TIMEOUT(second->received.bytes,
                                  QByteArray("514ORVA    TEMP01 1.0SN1001\r\n"), wait_ms);
    }

    void drop_fault_closes_the_connection() {
        const std::unique_ptr<tcp_client> client = connected_client();
        QVERIFY(client);
        // The identify command is answered; then the drop fault on D0 closes the connection with
        // no data reply. The later client shows that the listener still accepts connections.
        client->socket.write("%9I!%9D0!");
        QTRY_COMPARE_WITH_TIMEOUT(client->socket.state(), QAbstractSocket::UnconnectedState,
                                  wait_ms);
        QCOMPARE(client->received.bytes, QByteArray("914ORVA    DROP01 1.0SN0900\r\n"));

        const std::unique_ptr<tcp_client> again = connected_client();
        QVERIFY(again);
        again->socket.write("%9!");
        QTRY_COMPARE_WITH_TIMEOUT(again->received.bytes, QByteArray("9\r\n"), wait_ms);
    }

    // Both clients stay connected. Replies must go only to the sender, so a's bytes stay "9\r\n"
    // after b's second command.
    void reply_goes_to_the_client_that_asked() {
        const std::unique_ptr<tcp_client> a = connected_client();
        const std::unique_ptr<tcp_client> b = connected_client();
        QVERIFY(a && b);
        b->socket.write("%1!");
        QTRY_COMPARE_WITH_TIMEOUT(b->received.bytes, QByteArray("1\r\n"), wait_ms);
        a->socket.write("%9!");
        QTRY_COMPARE_WITH_TIMEOUT(a->received.bytes, QByteArray("9\r\n"), wait_ms);
        b->socket.write("%1I!");
        QTRY_COMPARE_WITH_TIMEOUT(b->received.bytes,
                                  QByteArray("1\r\n114ORVA    TEMP01 1.0SN1001\r\n"), wait_ms);
        QCOMPARE(a->received.bytes, QByteArray("9\r\n"));
    }

    // A second transport on the port the first holds must fail, with an error that starts with the
    // host and port.
    void port_in_use_is_refused() {
        sim_bus bus(bus_from_text(tcp_bus));
        bus_driver driver(bus);
        tcp_transport second(driver);
        QString error;
        QVERIFY(!second.listen(QStringLiteral("127.0.0.1"), sim_->transport.port(), &error));
        QVERIFY2(error.startsWith(
                     QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(sim_->transport.port())),
                 qPrintable(error));
    }

    void host_must_be_an_address() {
        QString error;
        sim_bus bus(bus_from_text(tcp_bus));
        bus_driver driver(bus);
        tcp_transport other(driver);
        // A host name instead of an IP address text is refused with "no IP address".
        QVERIFY(!other.listen(QStringLiteral("localhost.example"), 0, &error));
        QVERIFY2(error.contains(QStringLiteral("no IP address")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(tst_sim_tcp)
#include "tst_sim_tcp.moc"
