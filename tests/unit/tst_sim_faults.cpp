/*
 * Tests the faults a bus file can give one sensor, building every bus from text with bus_from_text
 * and driving it through sim_bus. Replies are read either with command_received followed by
 * take_due at a chosen time, or with the reply_to helper. The fault sits on sensor 1 only, so the
 * same bus also shows that sensor 2 answers normally. The cases cover silence, the output's drop
 * flag, overlong and garbage replies, faults that fire on every nth command, faulty commands that
 * leave the sensor unchanged, and slowed character timing.
 */
#include "sim_bus.h"
#include "sim_test_bus.h"

#include <QtTest>

namespace {

// Builds a bus text with the given fault line on sensor 1, whose single value ramps from 1 by 1,
// and a plain sensor 2 with no fault.
QByteArray faulty_sensor(const QByteArray& fault) {
    return "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nvalue = ramp 1 1\nfault = " + fault +
           "\n[sensor 2]\nident = 14ORVA    TEMP01 1.0SN2002\n";
}

// Printable ASCII, space through '~', is what these tests treat as SDI-12 text.
bool is_sdi12_text(char c) {
    return c >= 0x20 && c <= 0x7E;
}

} // namespace

// The faults a bus file can give a sensor, one kind at a time, and what they leave alone.
class tst_sim_faults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fault_replaces_the_reply_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("drop");
        QTest::newRow("silent") << QByteArray("silent") << QByteArray("1I!") << QByteArray()
                                << false;
        // "on data" narrows the fault to data commands, so the identification still gets its full
        // reply.
        QTest::newRow("silent on data, ident answered")
            << QByteArray("silent on data") << QByteArray("1I!")
            << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n") << false;
        QTest::newRow("silent on data")
            << QByteArray("silent on data") << QByteArray("1D0!") << QByteArray() << false;
        // Several kinds can be listed with commas; here "ident" and "ack" together silence the
        // acknowledge "1!".
        QTest::newRow("silent on ident and ack")
            << QByteArray("silent on ident,ack") << QByteArray("1!") << QByteArray() << false;
        // "overlong 10" cuts the data reply to exactly ten characters, with no CR LF.
        QTest::newRow("overlong") << QByteArray("overlong 10") << QByteArray("1D0!")
                                  << QByteArray("1+1.234+1.") << false;
        // Nothing is sent, and the output's drop flag is set instead.
        QTest::newRow("drop") << QByteArray("drop") << QByteArray("1M!") << QByteArray() << true;
        // "drop on extended" leaves the plain measurement alone: "10001" is address 1, wait 000
        // and one value.
        QTest::newRow("drop on extended, measure answered")
            << QByteArray("drop on extended") << QByteArray("1M!") << QByteArray("10001\r\n")
            << false;
        QTest::newRow("other sensors unaffected")
            << QByteArray("silent") << QByteArray("2I!")
            << QByteArray("214ORVA    TEMP01 1.0SN2002\r\n") << false;
        // Sensor 2 is cut out of the text for this row, because the address query gets no reply on
        // a bus with several sensors even without any fault.
        QTest::newRow("a lone faulty sensor stays silent on the address query")
            << QByteArray("silent on address") << QByteArray("?!") << QByteArray() << false;
    }
    void fault_replaces_the_reply() {
        QFETCH(QByteArray, fault);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, sent);
        QFETCH(bool, drop);
        QByteArray text = faulty_sensor(fault);
        // Keeps everything before the "[sensor 2]" header, leaving sensor 1 alone on the bus.
        if (command == "?!")
            text = text.left(text.indexOf("[sensor 2]"));
        sim_bus bus(bus_from_text(text));
        bus.command_received(command, 0);
        // Time 0 is enough here because no framing delay is set, so any reply is due at once.
        const bus_output out = bus.take_due(0);
        QCOMPARE(out.bytes, sent);
        QCOMPARE(out.drop, drop);
    }

    void overlong_line_has_no_end() {
        sim_bus bus(bus_from_text(faulty_sensor("overlong")));
        // With no length given, the overlong fault sends 300 characters: all printable, starting
        // with the address, and with no line end.
        const QByteArray sent = reply_to(bus, "1D0!", 0);
        QCOMPARE(sent.size(), 300); // beyond the recorder's 250-character line buffer
        QVERIFY(sent.startsWith('1'));
        QVERIFY(std::all_of(sent.begin(), sent.end(), is_sdi12_text));
    }

    void garbage_is_no_sdi12_text_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("length");
        // With no number, garbage sends 16 bytes.
        QTest::newRow("default length") << QByteArray("garbage") << 16;
        QTest::newRow("long") << QByteArray("garbage 500") << 500;
    }
    void garbage_is_no_sdi12_text() {
        QFETCH(QByteArray, fault);
        QFETCH(int, length);
        sim_bus bus(bus_from_text(faulty_sensor(fault)));
        const QByteArray sent = reply_to(bus, "1D0!", 0);
        QCOMPARE(sent.size(), length);
        // Besides having no LF, every byte lies outside 0x20..0x7E, so none of the reply reads as
        // SDI-12 text.
        QVERIFY(!sent.contains('\n'));
        QVERIFY(std::none_of(sent.begin(), sent.end(), is_sdi12_text));
    }

    void garbage_repeats_for_the_same_seed() {
        sim_bus first(bus_from_text(faulty_sensor("garbage")));
        sim_bus second(bus_from_text(faulty_sensor("garbage")));
        // Two buses built from the same text, and so with the same seed, produce identical
        // garbage. Further calls on one bus give different bytes, so garbage is not a fixed
        // string.
        QCOMPARE(reply_to(first, "1D0!", 0), reply_to(second, "1D0!", 0));
        QVERIFY(reply_to(first, "1D0!", 1) != reply_to(first, "1D0!", 2));
    }

    void every_nth_command_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QList<bool>>("answered");
        // The commands alternate 1! and 1D0!: "on data" counts only the D0s.
        QTest::newRow("every second data command")
            << QByteArray("silent on data every 2") << QList<bool>{true, true, true, false, true};
        // Counting every command, the third (i = 2, "1!") is silenced.
        QTest::newRow("every third command")
            << QByteArray("silent every 3") << QList<bool>{true, true, false, true, true};
    }
    void every_nth_command() {
        QFETCH(QByteArray, fault);
        QFETCH(QList<bool>, answered);
        sim_bus bus(bus_from_text(faulty_sensor(fault)));
        QList<bool> seen;
        for (int i = 0; i < answered.size(); ++i)
            seen.append(!reply_to(bus, i % 2 == 0 ? "1!" : "1D0!", i).isEmpty());
        QCOMPARE(seen, answered);
    }

    void faulty_command_is_not_carried_out_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QByteArray>("last_reply");
        using L = QByteArrayList;
        // The silenced "1A5!" does not move the sensor, so "1!" still answers at address 1.
        QTest::newRow("address change lost")
            << QByteArray("silent on address") << L{"1A5!", "1!"} << QByteArray("1\r\n");
        // Ramp start 1: the first 1M! measures 1, and the second, garbled one is not carried out.
        // D0 therefore still returns the first value, "+1".
        QTest::newRow("second measurement lost")
            << QByteArray("garbage on measure every 2") << L{"1M!", "1M!", "1D0!"}
            << QByteArray("1+1\r\n");
        // The third 1M! is the second one actually carried out, so the ramp has moved only one
        // step, to 2.
        QTest::newRow("measurement after the lost one")
            << QByteArray("garbage on measure every 2") << L{"1M!", "1M!", "1M!", "1D0!"}
            << QByteArray("1+2\r\n");
    }
    void faulty_command_is_not_carried_out() {
        QFETCH(QByteArray, fault);
        QFETCH(QByteArrayList, commands);
        QFETCH(QByteArray, last_reply);
        sim_bus bus(bus_from_text(faulty_sensor(fault)));
        QByteArray reply;
        for (const QByteArray& command : commands)
            reply = reply_to(bus, command, 0);
        QCOMPARE(reply, last_reply);
    }

    void slow_characters_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<double>("char_delay");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QByteArray>("sent");
        // "slow 50" spaces each character 50 ms apart: "1" is due at 50, "\r" at 100 and "\n" at
        // 150. At 49 nothing is due yet.
        QTest::newRow("not yet") << QByteArray("slow 50") << 0.0 << QByteArray("1!") << qint64(49)
                                 << QByteArray();
        QTest::newRow("first character")
            << QByteArray("slow 50") << 0.0 << QByteArray("1!") << qint64(50) << QByteArray("1");
        QTest::newRow("whole reply") << QByteArray("slow 50") << 0.0 << QByteArray("1!")
                                     << qint64(150) << QByteArray("1\r\n");
        // The fault adds to the bus's 10 ms, giving 60 ms per character: "1" at 60 and "\r" at
        // 120, with "\n" still to come.
        QTest::newRow("added to the bus's delay")
            << QByteArray("slow 50") << 10.0 << QByteArray("1!") << qint64(120)
            << QByteArray("1\r");
        // "1!" is not a data command, so the slow fault does not apply and the whole reply is due
        // at time 0.
        QTest::newRow("only on data") << QByteArray("slow 50 on data") << 0.0 << QByteArray("1!")
                                      << qint64(0) << QByteArray("1\r\n");
    }
    void slow_characters() {
        QFETCH(QByteArray, fault);
        QFETCH(double, char_delay);
        QFETCH(QByteArray, command);
        QFETCH(qint64, at);
        QFETCH(QByteArray, sent);
        bus_framing framing;
        framing.char_delay_ms = char_delay;
        // The framing is passed with the bus config so that the fault's delay and the bus's own
        // character delay combine.
        sim_bus bus(bus_from_text(faulty_sensor(fault)), framing);
        bus.command_received(command, 0);
        QCOMPARE(bus.take_due(at).bytes, sent);
    }

    void slow_service_request() {
        sim_bus bus(bus_from_text(
            "[sensor 1]\nmeasure_time = 1\nvalue = fixed 1\nfault = slow 20 on measure\n"));
        bus.command_received("1M!", 0);
        // The seven characters of "10011" at 20 ms each end at 140 ms, well before 999.
        QCOMPARE(bus.take_due(999).bytes, QByteArray("10011\r\n"));
        // The service request falls due at 1000 after the one-second wait and is slowed too: "1"
        // at 1020, "\r" at 1040 and "\n" at 1060.
        QCOMPARE(bus.take_due(1039).bytes, QByteArray("1"));
        QCOMPARE(bus.take_due(1060).bytes, QByteArray("\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_sim_faults)
#include "tst_sim_faults.moc"
