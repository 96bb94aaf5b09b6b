/*
 * Tests the simulated SDI-12 sensors through sim_bus without any sockets: a bus is built from text
 * by bus_from_text, commands go in with command_received or the reply_to helper, and outputs come
 * back from take_due at a given time. Timed results such as service requests are checked through
 * next_due_ms. Most cases use plain_bus, with fixed values so that every reply is known, and issue
 * commands far apart so that earlier measurements have finished. Further cases check the free text
 * helpers sdi12_value_text, sdi12_crc_text and split_into_data_replies, seeded noise, framing with
 * echo and prefix, and the extended option registers of sensor 4.
 */
#include "sdi12_text.h"
#include "sim_bus.h"
#include "sim_test_bus.h"

#include <QtTest>

namespace {

// Fixed values, so that every reply is known. Sensor 1 measures for 2 s, sensor 3 concurrently.
const QByteArray plain_bus = "[sensor 1]\n"
                             "ident = 14ORVA    TEMP01 1.0SN1001\n"
                             "measure_time = 2\n"
                             "value = fixed 12.5 | TEMP,degC,water temperature\n"
                             "value = fixed -0.25\n"
                             "[sensor 3]\n"
                             "ident = 14ORVA    MULTI6 1.0SN3003\n"
                             "measure_time = 2\n"
                             "concurrent = yes\n"
                             "value = fixed 1 | A,V\n"
                             "value = fixed 2\n"
                             "value = fixed 300\n"
                             "[sensor 4]\n"
                             "ident = 14ORVA    OPTS01 1.0SN4004\n"
                             "value = fixed 55.00\n"
                             "option = XS label SN4004\n"
                             "option = XG float +1.000\n"
                             "option = XGA float -2.5\n"
                             "option = XN string SITE-A\n"
                             "option = XU select 0 0=mBar 1=mmH2O\n"
                             "option = XR command\n";

constexpr qint64 later = 10000; // between commands: every measurement has finished

// Wraps a time in std::optional so that QCOMPARE can compare it with next_due_ms directly.
// nothing_due is the empty optional for "nothing scheduled".
std::optional<qint64> due(qint64 ms) {
    return ms;
}
const std::optional<qint64> nothing_due;

} // namespace

// The sensor model: commands in, replies and their timing out, through the bus, no sockets.
class tst_sim_sensor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_commands_data() {
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QByteArray>("last_reply");
        using L = QByteArrayList;
        // Each row runs its commands in order on a fresh plain_bus and checks only the last reply.
        // An empty reply means the sensor stays silent.
        QTest::newRow("acknowledge") << L{"1!"} << QByteArray("1\r\n");
        QTest::newRow("identification")
            << L{"1I!"} << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n");
        QTest::newRow("address nobody has") << L{"7I!"} << QByteArray();
        QTest::newRow("unknown command") << L{"1Z!"} << QByteArray();
        // "10022" is address 1, wait 002 seconds (measure_time = 2) and 2 values.
        QTest::newRow("measurement") << L{"1M!"} << QByteArray("10022\r\n");
        QTest::newRow("additional measurement") << L{"1M3!"} << QByteArray("10022\r\n");
        QTest::newRow("measurement with CRC") << L{"1MC!"} << QByteArray("10022\r\n");
        QTest::newRow("data after measurement")
            << L{"1M!", "1D0!"} << QByteArray("1+12.5-0.25\r\n");
        QTest::newRow("data after additional measurement")
            << L{"1M9!", "1D0!"} << QByteArray("1+12.5-0.25\r\n");
        QTest::newRow("data with CRC")
            << L{"1MC!", "1D0!"}
            << QByteArray("1+12.5-0.25") + sdi12_crc_text("1+12.5-0.25") + "\r\n";
        // Both values fit into D0, so D1 returns the address alone.
        QTest::newRow("next data reply empty") << L{"1M!", "1D1!"} << QByteArray("1\r\n");
        QTest::newRow("data before any measurement") << L{"1D0!"} << QByteArray("1\r\n");
        QTest::newRow("concurrent on a sensor without") << L{"1C!"} << QByteArray();
        // A concurrent reply has a two-digit count: address 3, wait 002 and 03 values.
        QTest::newRow("concurrent") << L{"3C!"} << QByteArray("300203\r\n");
        QTest::newRow("concurrent with CRC") << L{"3CC!"} << QByteArray("300203\r\n");
        QTest::newRow("concurrent data") << L{"3C2!", "3D0!"} << QByteArray("3+1+2+300\r\n");
        QTest::newRow("concurrent sensor also measures") << L{"3M!"} << QByteArray("30023\r\n");
        // Verification announces no wait and no values, and the values from an earlier M are gone
        // afterwards.
        QTest::newRow("verification") << L{"1V!"} << QByteArray("10000\r\n");
        QTest::newRow("verification leaves no values")
            << L{"1M!", "1V!", "1D0!"} << QByteArray("1\r\n");
        // The identify forms announce what M or C would, without measuring.
        QTest::newRow("identify measurement") << L{"1IM!"} << QByteArray("10022\r\n");
        QTest::newRow("identify concurrent") << L{"3IC!"} << QByteArray("300203\r\n");
        QTest::newRow("identify concurrent without") << L{"1IC!"} << QByteArray();
        // Metadata for value 001 comes from the text after '|' on the first value line. A value
        // without that text returns just the address.
        QTest::newRow("metadata") << L{"1IM_001!"}
                                  << QByteArray("1,TEMP,degC,water temperature;\r\n");
        QTest::newRow("metadata without description") << L{"3IC_001!"} << QByteArray("3,A,V;\r\n");
        QTest::newRow("metadata with CRC")
            << L{"3IMC_001!"} << QByteArray("3,A,V;") + sdi12_crc_text("3,A,V;") + "\r\n";
        QTest::newRow("value without metadata") << L{"1IM_002!"} << QByteArray("1\r\n");
        QTest::newRow("parameter beyond the values") << L{"1IM_010!"} << QByteArray("1\r\n");
        // The parameter number needs three digits. With two, the command gets no reply.
        QTest::newRow("parameter number of two digits") << L{"1IM_01!"} << QByteArray();
        // With several sensors on the bus, "?!" gets no reply.
        QTest::newRow("address query with several sensors") << L{"?!"} << QByteArray();
        QTest::newRow("change address") << L{"1A5!"} << QByteArray("5\r\n");
        QTest::newRow("moved sensor answers at its new address")
            << L{"1A5!", "5I!"} << QByteArray("514ORVA    TEMP01 1.0SN1001\r\n");
        QTest::newRow("moved sensor left its old address") << L{"1A5!", "1I!"} << QByteArray();
        // Address 3 already belongs to sensor 3, so the change is refused without a reply and
        // sensor 3 keeps its address.
        QTest::newRow("change to a taken address") << L{"1A3!"} << QByteArray();
        QTest::newRow("taken address leaves the sensor")
            << L{"1A3!", "3I!"} << QByteArray("314ORVA    MULTI6 1.0SN3003\r\n");
        QTest::newRow("change to its own address") << L{"1A1!"} << QByteArray("1\r\n");
        // '*' is not accepted as a new address.
        QTest::newRow("change to no address") << L{"1A*!"} << QByteArray();
    }
    void answers_commands() {
        QFETCH(QByteArrayList, commands);
        QFETCH(QByteArray, last_reply);
        sim_bus bus(bus_from_text(plain_bus));
        QByteArray reply;
        qint64 now = 0;
        for (const QByteArray& command : commands) {
            // Each command comes 10 s after the one before, starting at 10000, so any measurement
            // has finished before its D0.
            now += later;
            reply = reply_to(bus, command, now);
        }
        QCOMPARE(reply, last_reply);
    }

    void address_query_finds_a_lone_sensor() {
        // Letters are valid addresses: the lone sensor at "b" answers the address query with "b".
        sim_bus bus(bus_from_text("[sensor b]\nident = X\n"));
        QCOMPARE(reply_to(bus, "?!", 0), QByteArray("b\r\n"));
    }

    void value_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("positive") << 1.5 << 1 << QByteArray("+1.5");
        QTest::newRow("negative") << -2.25 << 2 << QByteArray("-2.25");
        QTest::newRow("whole") << 300.0 << 0 << QByteArray("+300");
        // Rounding is to the requested decimals and a sign is always written.
        QTest::newRow("rounded") << 12.345678 << 3 << QByteArray("+12.346");
        // -0.001 rounds to 0.00, which is written with '+', so the sign follows the rounded value.
        QTest::newRow("negative rounding to zero") << -0.001 << 2 << QByteArray("+0.00");
        // Four decimals would give eight digits, so one decimal is dropped to keep seven.
        QTest::newRow("seven digits at most") << 1234.5678 << 4 << QByteArray("+1234.568");
        // Values beyond seven digits are clamped to ±9999999.
        QTest::newRow("too large") << 123456789.0 << 2 << QByteArray("+9999999");
        QTest::newRow("too small") << -123456789.0 << 0 << QByteArray("-9999999");
    }
    void value_text() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QByteArray, text);
        QCOMPARE(sdi12_value_text(value, decimals), text);
    }

    void crc_of_the_standard_example() {
        // The SDI-12 standard's example: 0D0! answered with 0+3.14OqZ.
        QCOMPARE(sdi12_crc_text("0+3.14"), QByteArray("OqZ"));
    }

    void data_replies_split_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("max_chars");
        QTest::addColumn<int>("max_values");
        QTest::addColumn<QVector<int>>("per_reply");
        // Seven-character fields: 5 × 7 = 35 fills the limit exactly, and the remaining 4 go into
        // a second reply. A max_values of 0 sets no value limit.
        QTest::newRow("five of seven characters fill 35")
            << 9 << QByteArray("+1.2345") << 35 << 0 << QVector<int>{5, 4};
        QTest::newRow("nine after C fit in 75")
            << 9 << QByteArray("+1.2345") << 75 << 0 << QVector<int>{9};
        // With max_values 3, the six short fields split 3 and 3 even though 75 characters would
        // fit all of them.
        QTest::newRow("limited per reply")
            << 6 << QByteArray("+1") << 75 << 3 << QVector<int>{3, 3};
        // Nine characters per field: 3 × 9 = 27 fits and 4 × 9 = 36 does not.
        QTest::newRow("longest values")
            << 9 << QByteArray("-1234.567") << 35 << 0 << QVector<int>{3, 3, 3};
        // Forty fields of eight characters fit one per reply, but only ten replies are made (D0 to
        // D9), so 30 values are dropped.
        QTest::newRow("no more than ten replies")
            << 40 << QByteArray("+1234567") << 8 << 0 << QVector<int>(10, 1);
    }
    void data_replies_split() {
        QFETCH(int, count);
        QFETCH(QByteArray, field);
        QFETCH(int, max_chars);
        QFETCH(int, max_values);
        QFETCH(QVector<int>, per_reply);
        const QVector<QByteArray> replies =
            split_into_data_replies(QVector<QByteArray>(count, field), max_chars, max_values);
        QVector<int> counts;
        for (const QByteArray& reply : replies) {
            // The returned replies hold only the value fields, with no address, and each must stay
            // within max_chars.
            QVERIFY2(reply.size() <= max_chars, reply.constData());
            // Every field has the same width, so the size divided by the width gives the number of
            // values in a reply.
            counts.append(reply.size() / field.size());
        }
        QCOMPARE(counts, per_reply);
    }

    void measurement_values_split_over_data_replies_data() {
        QTest::addColumn<QByteArray>("measure");
        QTest::addColumn<QByteArrayList>("data");
        // Ten values of 9 characters: 3 per reply after aM! (35), 8 per reply after aC! (75);
        // aM! announces and delivers at most 9.
        QTest::newRow("after M") << QByteArray("1M!")
                                 << QByteArrayList{"1-1234.567-1234.567-1234.567\r\n",
                                                   "1-1234.567-1234.567-1234.567\r\n",
                                                   "1-1234.567-1234.567-1234.567\r\n", "1\r\n"};
        // After C, eight values fit into D0, the remaining two go into D1, and D2 holds only the
        // address.
        QTest::newRow("after C") << QByteArray("1C!")
                                 << QByteArrayList{"1" + QByteArray("-1234.567").repeated(8) +
                                                       "\r\n",
                                                   "1-1234.567-1234.567\r\n", "1\r\n"};
    }
    void measurement_values_split_over_data_replies() {
        QFETCH(QByteArray, measure);
        QFETCH(QByteArrayList, data);
        // No measure_time is set, so data are ready at once and the D commands can follow at time
        // 10.
        sim_bus bus(bus_from_text("[sensor 1]\nconcurrent = yes\n" +
                                  QByteArray("value = fixed -1234.567\n").repeated(10)));
        reply_to(bus, measure, 0);
        for (int i = 0; i < data.size(); ++i)
            QCOMPARE(reply_to(bus, "1D" + QByteArray::number(i) + "!", 10), data.at(i));
    }

    void announced_count_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        // With twelve values, M announces the most it allows, "10009": address 1, wait 000, count
        // 9.
        QTest::newRow("M at most 9")
            << QByteArray() << QByteArray("1M!") << QByteArray("10009\r\n");
        // C announces all twelve: "100012" is address 1, wait 000 and count 12.
        QTest::newRow("C up to 99")
            << QByteArray() << QByteArray("1C!") << QByteArray("100012\r\n");
        // A "count" line sets the announced number of values below the twelve configured.
        QTest::newRow("count set")
            << QByteArray("count = 4\n") << QByteArray("1C!") << QByteArray("100004\r\n");
    }
    void announced_count() {
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        sim_bus bus(bus_from_text("[sensor 1]\nconcurrent = yes\n" + extra +
                                  QByteArray("value = fixed 1\n").repeated(12)));
        QCOMPARE(reply_to(bus, command, 0), reply);
    }

    void ramps_move_by_their_step() {
        sim_bus bus(bus_from_text("[sensor 2]\nvalue = ramp 2500 -0.5\nvalue = ramp 120.0 0.2\n"));
        QByteArrayList replies;
        for (int i = 0; i < 3; ++i) {
            // Each measurement advances every ramp by its step: 2500 goes down by 0.5 and 120.0
            // goes up by 0.2. Reading the first value, +2500.0, shows the ramp starts at its start
            // value.
            reply_to(bus, "2M!", i * later);
            replies.append(reply_to(bus, "2D0!", i * later + 1));
        }
        QCOMPARE(replies, (QByteArrayList{"2+2500.0+120.0\r\n", "2+2499.5+120.2\r\n",
                                          "2+2499.0+120.4\r\n"}));
    }

    void noise_stays_within_its_amplitude() {
        // Noise around 12.5 with amplitude 0.3, so every value read must lie within 12.2..12.8.
        sim_bus bus(bus_from_text("[sensor 1]\nvalue = noise 12.5 0.3 decimals=3\n"));
        QSet<QByteArray> different;
        for (int i = 0; i < 200; ++i) {
            reply_to(bus, "1M!", i * later);
            const QByteArray data = reply_to(bus, "1D0!", i * later + 1);
            // Skips the address character and reads the single value as a number.
            const double value = data.mid(1).trimmed().toDouble();
            QVERIFY2(value >= 12.2 && value <= 12.8, data.constData());
            different.insert(data);
        }
        QVERIFY(different.size() > 50); // noise, not a constant
    }

    void noise_repeats_for_the_same_seed_data() {
        QTest::addColumn<quint32>("seed_a");
        QTest::addColumn<quint32>("seed_b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same seed") << 7u << 7u << true;
        QTest::newRow("other seed") << 7u << 8u << false;
    }
    void noise_repeats_for_the_same_seed() {
        QFETCH(quint32, seed_a);
        QFETCH(quint32, seed_b);
        QFETCH(bool, same);
        // Runs five measure-and-read cycles on a fresh bus. The seed must be set in the config
        // before sim_bus is built from it.
        auto run = [](quint32 seed) {
            bus_config config = bus_from_text("[sensor 1]\nvalue = noise 0 100 decimals=4\n");
            config.seed = seed;
            sim_bus bus(config);
            QByteArray all;
            for (int i = 0; i < 5; ++i) {
                reply_to(bus, "1M!", i * later);
                all += reply_to(bus, "1D0!", i * later + 1);
            }
            return all;
        };
        QCOMPARE(run(seed_a) == run(seed_b), same);
    }

    void one_sensors_noise_ignores_the_others() {
        const QByteArray text = "[sensor 1]\nvalue = noise 0 100 decimals=4\n"
                                "[sensor 2]\nvalue = noise 0 100 decimals=4\n";
        sim_bus alone(bus_from_text(text));
        sim_bus busy(bus_from_text(text));
        // The busy bus draws noise for sensor 2 three times first. Sensor 1's first value must
        // still match the lone run, so each sensor's random sequence does not depend on how often
        // other sensors measure.
        for (int i = 0; i < 3; ++i)
            reply_to(busy, "2M!", i);
        reply_to(alone, "1M!", 10);
        reply_to(busy, "1M!", 10);
        const QByteArray expected = reply_to(alone, "1D0!", 11);
        // Checks that a value was actually delivered, so that the comparison below cannot pass on
        // two empty replies.
        QVERIFY(expected.startsWith("1+") || expected.startsWith("1-"));
        QCOMPARE(reply_to(busy, "1D0!", 11), expected);
    }

    void service_request_after_ttt() {
        sim_bus bus(bus_from_text(plain_bus));
        // The measurement starts at 1000 with a two-second wait, so the service request is due at
        // 3000 and not a millisecond earlier.
        QCOMPARE(reply_to(bus, "1M!", 1000), QByteArray("10022\r\n"));
        QCOMPARE(bus.next_due_ms(), due(3000));
        QCOMPARE(bus.take_due(2999).bytes, QByteArray());
        QCOMPARE(bus.take_due(3000).bytes, QByteArray("1\r\n"));
        // Once the service request has been taken, nothing more is scheduled.
        QCOMPARE(bus.next_due_ms(), nothing_due);
        QCOMPARE(reply_to(bus, "1D0!", 3001), QByteArray("1+12.5-0.25\r\n"));
    }

    void no_service_request_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("command");
        // Concurrent measurements, a zero wait, and identify-measurement commands send no service
        // request, so even a far-off take_due returns nothing.
        QTest::newRow("concurrent") << plain_bus << QByteArray("3C!");
        QTest::newRow("ttt 0") << QByteArray("[sensor 1]\nvalue = fixed 1\n") << QByteArray("1M!");
        QTest::newRow("identify measurement") << plain_bus << QByteArray("1IM!");
    }
    void no_service_request() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, command);
        sim_bus bus(bus_from_text(text));
        QVERIFY(!reply_to(bus, command, 0).isEmpty());
        QCOMPARE(bus.next_due_ms(), nothing_due);
        QCOMPARE(bus.take_due(1000000).bytes, QByteArray());
    }

    void ready_time_moves_the_service_request() {
        // ready_ms overrides when the service request comes. The reply still announces one second
        // ("10011"), yet the request arrives at 2500.
        sim_bus bus(
            bus_from_text("[sensor 1]\nmeasure_time = 1\nready_ms = 2500\nvalue = fixed 1\n"));
        QCOMPARE(reply_to(bus, "1M!", 0), QByteArray("10011\r\n"));
        QCOMPARE(bus.take_due(2499).bytes, QByteArray());
        QCOMPARE(bus.take_due(2500).bytes, QByteArray("1\r\n"));
    }

    void command_before_the_service_request_aborts_the_measurement() {
        sim_bus bus(bus_from_text(plain_bus));
        reply_to(bus, "1M!", 0);
        // A command to the same sensor before its service request ends the measurement: D0 has no
        // values, and the request is cancelled.
        QCOMPARE(reply_to(bus, "1D0!", 500), QByteArray("1\r\n"));
        QCOMPARE(bus.next_due_ms(), nothing_due); // no service request any more
        // The aborted values never appear, even long after the wait has passed.
        QCOMPARE(reply_to(bus, "1D0!", later), QByteArray("1\r\n"));
    }

    void other_sensors_do_not_abort_a_measurement() {
        sim_bus bus(bus_from_text(plain_bus));
        reply_to(bus, "1M!", 0);
        // A command to another sensor leaves sensor 1's measurement running, and its request still
        // arrives at 2000.
        QCOMPARE(reply_to(bus, "3I!", 500), QByteArray("314ORVA    MULTI6 1.0SN3003\r\n"));
        QCOMPARE(bus.take_due(2000).bytes, QByteArray("1\r\n"));
    }

    void concurrent_data_come_when_ready() {
        sim_bus bus(bus_from_text(plain_bus));
        reply_to(bus, "3C!", 0);
        // Concurrent data are empty until the announced two seconds have passed, then hold all
        // three values.
        QCOMPARE(reply_to(bus, "3D0!", 1999), QByteArray("3\r\n"));
        QCOMPARE(reply_to(bus, "3D0!", 2000), QByteArray("3+1+2+300\r\n"));
    }

    void service_request_waits_for_a_reply_on_the_wire() {
        bus_framing framing;
        framing.char_delay_ms = 10;
        sim_bus bus(bus_from_text(plain_bus), framing);
        bus.command_received("1M!", 0);
        // At 10 ms per character, the seven-character reply has finished by 70, which is before
        // 100.
        QCOMPARE(bus.take_due(100).bytes, QByteArray("10022\r\n")); // a character per 10 ms
        // Sending the 29 characters from 1990 at 10 ms each occupies the wire until 2280, so 28 of
        // them are due by 2279.
        bus.command_received("3I!", 1990); // 29 characters, on the wire until 2280
        QCOMPARE(bus.take_due(2279).bytes.size(), 28);
        QCOMPARE(bus.take_due(2280).bytes, QByteArray("\n"));
        // The service request fell due at 2000 and follows the reply.
        QCOMPARE(bus.take_due(2309).bytes, QByteArray("1\r"));
        QCOMPARE(bus.take_due(2310).bytes, QByteArray("\n"));
    }

    void character_delay_spaces_the_reply_data() {
        QTest::addColumn<double>("delay");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QByteArray>("sent");
        // At 1200 baud a character takes 8.33 ms: "10022\r\n" is on the wire after 58 ms.
        QTest::newRow("nothing before the first character") << 8.33 << qint64(7) << QByteArray();
        // At 8.33 ms the first character is due by 8 ms and the seventh by 58 ms, so the
        // fractional timing resolves to whole milliseconds.
        QTest::newRow("first character") << 8.33 << qint64(8) << QByteArray("1");
        QTest::newRow("three characters") << 8.33 << qint64(25) << QByteArray("100");
        QTest::newRow("all but LF") << 8.33 << qint64(57) << QByteArray("10022\r");
        QTest::newRow("whole line") << 8.33 << qint64(58) << QByteArray("10022\r\n");
        // With no character delay the whole reply is due at the moment the command arrives.
        QTest::newRow("no delay") << 0.0 << qint64(0) << QByteArray("10022\r\n");
    }
    void character_delay_spaces_the_reply() {
        QFETCH(double, delay);
        QFETCH(qint64, at);
        QFETCH(QByteArray, sent);
        bus_framing framing;
        framing.char_delay_ms = delay;
        sim_bus bus(bus_from_text(plain_bus), framing);
        bus.command_received("1M!", 0);
        QCOMPARE(bus.take_due(at).bytes, sent);
    }

    void framing_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<char>("prefix");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("sent");
        // A prefix of '\0' means no prefix is sent.
        QTest::newRow("plain") << false << '\0' << QByteArray("1!") << QByteArray("1\r\n");
        QTest::newRow("echo") << true << '\0' << QByteArray("1!") << QByteArray("1!1\r\n");
        // The echo is sent even when no sensor answers.
        QTest::newRow("echo without a reply")
            << true << '\0' << QByteArray("7!") << QByteArray("7!");
        QTest::newRow("prefix") << false << '>' << QByteArray("1!") << QByteArray(">1\r\n");
        QTest::newRow("echo and prefix")
            << true << '>' << QByteArray("1!") << QByteArray("1!>1\r\n");
        // The prefix goes before every line, including the service request that follows two
        // seconds later.
        QTest::newRow("prefix on the service request")
            << false << '>' << QByteArray("1M!") << QByteArray(">10022\r\n>1\r\n");
    }
    void framing() {
        QFETCH(bool, echo);
        QFETCH(char, prefix);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, sent);
        bus_framing framing;
        framing.echo = echo;
        framing.reply_prefix = prefix;
        sim_bus bus(bus_from_text(plain_bus), framing);
        bus.command_received(command, 0);
        // At time later, both the reply and any service request are due, so a single take_due
        // collects everything.
        QCOMPARE(bus.take_due(later).bytes, sent);
    }

    void options_data() {
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QByteArray>("last_reply");
        using L = QByteArrayList;
        // Sensor 4's registers come from its option lines: a code after the address, the kind, and
        // the start value.
        QTest::newRow("label") << L{"4XS!"} << QByteArray("4SN4004\r\n");
        // A label can only be read, so a command with a value gets no reply and leaves the label
        // as it was.
        QTest::newRow("label refuses a value") << L{"4XS123!"} << QByteArray();
        QTest::newRow("label unchanged") << L{"4XS123!", "4XS!"} << QByteArray("4SN4004\r\n");
        QTest::newRow("float") << L{"4XG!"} << QByteArray("4+1.000\r\n");
        // A float is written back with as many decimals as its start value "+1.000" has, so 2.5
        // becomes "+2.500".
        QTest::newRow("float written") << L{"4XG2.5!"} << QByteArray("4+2.500\r\n");
        QTest::newRow("float read back") << L{"4XG-0.125!", "4XG!"} << QByteArray("4-0.125\r\n");
        QTest::newRow("float with sign") << L{"4XG+3!"} << QByteArray("4+3.000\r\n");
        QTest::newRow("float no number") << L{"4XGabc!"} << QByteArray();
        // Only plain decimal numbers are accepted: text or an exponent gets no reply, and the old
        // value stays.
        QTest::newRow("float no exponent") << L{"4XG1E3!"} << QByteArray();
        QTest::newRow("float refused keeps value")
            << L{"4XGabc!", "4XG!"} << QByteArray("4+1.000\r\n");
        // "XGA" matches its own register rather than "XG" with the value "A", so the longest
        // matching code is chosen.
        QTest::newRow("longest code wins") << L{"4XGA!"} << QByteArray("4-2.5\r\n");
        QTest::newRow("string") << L{"4XN!"} << QByteArray("4SITE-A\r\n");
        // A string register takes the rest of the command, spaces included.
        QTest::newRow("string written") << L{"4XNWEIR 2!"} << QByteArray("4WEIR 2\r\n");
        QTest::newRow("string read back") << L{"4XNB7!", "4XN!"} << QByteArray("4B7\r\n");
        // A select answers with the index of its choice, and only an index among the listed
        // choices can be written, not a choice's name.
        QTest::newRow("select") << L{"4XU!"} << QByteArray("40\r\n");
        QTest::newRow("select written") << L{"4XU1!"} << QByteArray("41\r\n");
        QTest::newRow("select read back") << L{"4XU1!", "4XU!"} << QByteArray("41\r\n");
        QTest::newRow("select outside the choices") << L{"4XU2!"} << QByteArray();
        QTest::newRow("select by name refused") << L{"4XUmBar!"} << QByteArray();
        QTest::newRow("command") << L{"4XR!"} << QByteArray("4\r\n");
        // A command register only answers with the address and accepts no value.
        QTest::newRow("command takes no value") << L{"4XR1!"} << QByteArray();
        QTest::newRow("unknown register") << L{"4XQ!"} << QByteArray();
        // Sensor 1 has no option lines, so even a code that sensor 4 knows gets no reply there.
        QTest::newRow("registers belong to their sensor") << L{"1XG!"} << QByteArray();
    }
    void options() {
        QFETCH(QByteArrayList, commands);
        QFETCH(QByteArray, last_reply);
        sim_bus bus(bus_from_text(plain_bus));
        QByteArray reply;
        for (const QByteArray& command : commands)
            reply = reply_to(bus, command, 0);
        QCOMPARE(reply, last_reply);
    }
};

QTEST_GUILESS_MAIN(tst_sim_sensor)
#include "tst_sim_sensor.moc"
