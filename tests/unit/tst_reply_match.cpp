// Which received line is the reply to the command in flight: a table of commands, comm modes,
// what is awaited and lines, each with the verdict and its reason.

#include "reply_match.h"

#include <QtTest>

namespace {

// A values reply with its correct CRC.
QByteArray with_crc(const QByteArray& text) {
    // The result ends in the CRC and then "\r" with no "\n", which is the shape that match_reply
    // receives in these rows.
    return text + sdi12_crc(text) + "\r";
}

// The same with the last CRC character changed.
QByteArray with_bad_crc(const QByteArray& text) {
    // The CRC's last character sits just before the closing "\r", at size - 2. XOR with 0x01 flips
    // its low bit, which always changes the character, so the CRC can never match by chance.
    QByteArray line = with_crc(text);
    line[line.size() - 2] = static_cast<char>(line.at(line.size() - 2) ^ 0x01);
    return line;
}

} // namespace

// Table-driven tests: each row of a _data slot is run once through its slot of the same name.
// verdicts feeds match_reply a command, a comm mode, what is awaited and a received line. shapes
// checks how shape_of classifies command strings.
class tst_reply_match : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // comm_mode goes to match_reply unchanged as an int. The rows use 0 for a bare line, 1 with a
    // leading '>' and 4 with '#' after the echo. The crc column is the request's own CRC flag; it
    // is separate from any CRC a command such as RC0 implies.
    void verdicts_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("comm_mode");
        QTest::addColumn<bool>("service_request");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");        // part of the reason for a refusal
        QTest::addColumn<QList<double>>("numbers"); // ttt and n, or the values

        using v = QList<double>;
        // Shared by the measurement rows and the service-request rows. In the latter the awaited
        // column, not the command, decides the verdict.
        const QByteArray m = "0M!";
        // Measurements: atttn, atttnn.
        QTest::newRow("M reply") << m << 0 << false << false << QByteArray("00011\r") << true << ""
                                 << v{1, 1};
        // An echo of the command in front of the reply is skipped. "00105" then yields ttt 010 =
        // 10 and n = 5.
        QTest::newRow("M reply after its echo")
            << m << 0 << false << false << QByteArray("0M!00105\r") << true << "" << v{10, 5};
        // In mode 1 the '>' prefix is stripped before matching, so the line reads as in mode 0.
        QTest::newRow("M reply, RS485 prefix")
            << m << 1 << false << false << QByteArray(">00011\r") << true << "" << v{1, 1};
        // Both orders of echo and prefix are accepted, each in the mode its row uses.
        QTest::newRow("M reply, echo then prefix")
            << m << 4 << false << false << QByteArray("0M!#00011\r") << true << "" << v{1, 1};
        QTest::newRow("M reply, prefix then echo")
            << m << 1 << false << false << QByteArray(">0M!00011\r") << true << "" << v{1, 1};
        // A well-formed reply from the wrong address is refused, and the reason names the address
        // it came from.
        QTest::newRow("M reply of another sensor")
            << m << 0 << false << false << QByteArray("20013\r") << false << "from address 2"
            << v{};
        QTest::newRow("values to M") << m << 0 << false << false << QByteArray("0+1.5\r") << false
                                     << "not a measurement reply" << v{};
        // While a reply is awaited rather than a service request, the bare address is not taken as
        // the measurement reply.
        QTest::newRow("service request to M")
            << m << 0 << false << false << QByteArray("0\r") << false << "not a measurement" << v{};
        // "MC1" still expects the short atttn form: "00109" gives ttt 10 and n 9.
        QTest::newRow("M with CRC") << QByteArray("0MC1!") << 0 << false << false
                                    << QByteArray("00109\r") << true << "" << v{10, 9};
        // The expected {0, 0} is checked as ttt and n only if shape_of counts V as measure or
        // concurrent. Otherwise verdicts would expect two values.
        QTest::newRow("verification") << QByteArray("0V!") << 0 << false << false
                                      << QByteArray("00000\r") << true << "" << v{0, 0};
        // C uses atttnn with a two-digit count: "300206" is address 3, ttt 002 and nn 06.
        QTest::newRow("C reply") << QByteArray("3C!") << 0 << false << false
                                 << QByteArray("300206\r") << true << "" << v{2, 6};
        // Five digits after the address are the M form, so a C command refuses the line and the
        // reason mentions atttnn.
        QTest::newRow("C answered like M") << QByteArray("3C!") << 0 << false << false
                                           << QByteArray("30026\r") << false << "atttnn" << v{};
        // As with V, the {1, 3} here is compared as ttt and n, so this row relies on shape_of
        // counting "2IM!".
        QTest::newRow("identify M") << QByteArray("2IM!") << 0 << false << false
                                    << QByteArray("20013\r") << true << "" << v{1, 3};

        // Data: the address and signed values, optionally a CRC.
        const QByteArray d = "0D0!";
        // Each value starts with its sign and may carry an exponent: "+3E2" is 300.
        QTest::newRow("values") << d << 0 << false << false << QByteArray("0+1.5-2.25+3E2\r")
                                << true << "" << v{1.5, -2.25, 300};
        QTest::newRow("negative exponent")
            << d << 0 << false << false << QByteArray("0+1.5E-3\r") << true << "" << v{0.0015};
        // The address alone is a valid data reply with no values.
        QTest::newRow("no data") << d << 0 << false << false << QByteArray("0\r") << true << ""
                                 << v{};
        // A bare "3" is the address of sensor 3, never a value of 3. The values stay empty.
        QTest::newRow("no data from address 3, never the value 3")
            << QByteArray("3D0!") << 0 << false << false << QByteArray("3\r") << true << "" << v{};
        QTest::newRow("values after an echo")
            << d << 0 << false << false << QByteArray("0D0!0+4.5\r") << true << "" << v{4.5};
        // An atttn line has no signed value, so a D command refuses it even though the address
        // matches.
        QTest::newRow("M reply to D") << d << 0 << false << false << QByteArray("00011\r") << false
                                      << "not a values reply" << v{};
        QTest::newRow("another sensor's M reply")
            << d << 0 << false << false << QByteArray("30026\r") << false << "from address 3"
            << v{};
        QTest::newRow("another sensor's values")
            << d << 0 << false << false << QByteArray("1+12.5\r") << false << "from address 1"
            << v{};
        // A space inside the values makes the whole line unparseable, not just the value it
        // touches.
        QTest::newRow("spaces") << d << 0 << false << false << QByteArray("0+1 +2\r") << false
                                << "not a values reply" << v{};
        QTest::newRow("a value without digits") << d << 0 << false << false << QByteArray("0+1+\r")
                                                << false << "not a values reply" << v{};
        QTest::newRow("exponent without digits") << d << 0 << false << false << QByteArray("0+1E\r")
                                                 << false << "not a values reply" << v{};
        // The crc column is true here because "0D0!" does not itself say a CRC is coming.
        QTest::newRow("CRC right")
            << d << 0 << false << true << with_crc("0+3.14-2.7") << true << "" << v{3.14, -2.7};
        QTest::newRow("CRC wrong") << d << 0 << false << true << with_bad_crc("0+3.14-2.7") << false
                                   << "CRC does not match" << v{};
        // When a CRC is expected, a line without one is refused rather than taken as plain values.
        QTest::newRow("CRC missing")
            << d << 0 << false << true << QByteArray("0+3.14\r") << false << "no CRC" << v{};
        // The three CRC characters follow the bare address when there is no data.
        QTest::newRow("no data with CRC")
            << d << 0 << false << true << with_crc("0") << true << "" << v{};
        // Without the CRC flag the CRC characters are read as part of the values and fail to
        // parse. The line is therefore refused as malformed, not for its CRC.
        QTest::newRow("a CRC where none is asked for")
            << d << 0 << false << false << with_crc("0+3.14") << false << "not a values reply"
            << v{};
        // The crc column is false, yet the CRC is demanded and checked, because RC0 implies it
        // (see the RC4 shape row).
        QTest::newRow("continuous with CRC") << QByteArray("0RC0!") << 0 << false << false
                                             << with_crc("0+1.5") << true << "" << v{1.5};
        QTest::newRow("continuous with wrong CRC")
            << QByteArray("0RC0!") << 0 << false << false << with_bad_crc("0+1.5") << false << "CRC"
            << v{};
        // Six decimals survive parsing exactly as written.
        QTest::newRow("continuous") << QByteArray("0R3!") << 0 << false << false
                                    << QByteArray("0-0.000001\r") << true << "" << v{-0.000001};

        // The service request: the address alone, only while it is awaited.
        QTest::newRow("service request")
            << m << 0 << true << false << QByteArray("0\r") << true << "" << v{};
        // The RS485 prefix is stripped from a service request as it is from replies.
        QTest::newRow("service request, RS485")
            << m << 1 << true << false << QByteArray(">0\r") << true << "" << v{};
        // The reason names the address whose service request is awaited, not the one that sent the
        // line.
        QTest::newRow("another sensor's service request")
            << m << 0 << true << false << QByteArray("1\r") << false << "service request of 0"
            << v{};
        // Once a service request is awaited, even a valid atttn from the right address is refused.
        QTest::newRow("late M reply while the service request is awaited")
            << m << 0 << true << false << QByteArray("00011\r") << false << "service request of 0"
            << v{};

        // The other commands.
        QTest::newRow("identification")
            << QByteArray("1I!") << 0 << false << false
            << QByteArray("114ORVA    TEMP01 1.0SN1001\r") << true << "" << v{};
        // Too short to hold the fixed identification fields, so it is refused.
        QTest::newRow("identification too short")
            << QByteArray("0I!") << 0 << false << false << QByteArray("013SLOW\r") << false
            << "not an identification" << v{};
        QTest::newRow("values to I") << QByteArray("1I!") << 0 << false << false
                                     << QByteArray("1+12.5\r") << false << "identification" << v{};
        // A parameter reply is accepted with no values parsed from it, as the empty numbers show.
        QTest::newRow("parameter")
            << QByteArray("2IM_001!") << 0 << false << false
            << QByteArray("2,FREQ,Hz,resonant frequency;\r") << true << "" << v{};
        // The bare address is accepted for a parameter number the sensor does not have.
        QTest::newRow("parameter unknown") << QByteArray("2IM_004!") << 0 << false << false
                                           << QByteArray("2\r") << true << "" << v{};
        QTest::newRow("values to a parameter")
            << QByteArray("2IM_001!") << 0 << false << false << QByteArray("2+1.5\r") << false
            << "parameter" << v{};
        // The acknowledge command is answered by the address alone.
        QTest::newRow("acknowledge")
            << QByteArray("4!") << 0 << false << false << QByteArray("4\r") << true << "" << v{};
        // After an address change the reply comes from the new address, so "5" is accepted.
        QTest::newRow("address change")
            << QByteArray("0A5!") << 0 << false << false << QByteArray("5\r") << true << "" << v{};
        // The old address is refused, and the reason says the new address was expected.
        QTest::newRow("address change, old address")
            << QByteArray("0A5!") << 0 << false << false << QByteArray("0\r") << false
            << "new address" << v{};
        // The query has no address to match, so any single address is accepted.
        QTest::newRow("address query")
            << QByteArray("?!") << 0 << false << false << QByteArray("7\r") << true << "" << v{};
        // Accepted, but "+1.000" is not parsed into values: numbers is empty and verdicts compares
        // sizes.
        QTest::newRow("extended command") << QByteArray("4XG!") << 0 << false << false
                                          << QByteArray("4+1.000\r") << true << "" << v{};
        QTest::newRow("extended command, other address")
            << QByteArray("4XG!") << 0 << false << false << QByteArray("3+1.000\r") << false
            << "from address 3" << v{};
        // Without a '!' the command is free text, and every line is accepted as its reply.
        QTest::newRow("no SDI-12 command: any line") << QByteArray("hello") << 0 << false << false
                                                     << QByteArray("world\r") << true << "" << v{};

        // Lines that are nothing.
        QTest::newRow("empty line")
            << m << 0 << false << false << QByteArray("\r") << false << "empty line" << v{};
        // The echo with nothing after it is refused, not taken as an empty reply.
        QTest::newRow("the echo alone")
            << m << 0 << false << false << QByteArray("0M!\r") << false << "echo" << v{};
        // Control bytes where the address should be are refused, and the reason names the address.
        QTest::newRow("garbage") << d << 0 << false << false << QByteArray("\x85\x03xx\r") << false
                                 << "from address" << v{};
    }
    // When a refusal is expected, only a substring of the reason is checked. For accepted rows,
    // numbers is read as ttt and n for counting commands, and as the parsed values otherwise.
    void verdicts() {
        QFETCH(QByteArray, command);
        QFETCH(int, comm_mode);
        QFETCH(bool, service_request);
        QFETCH(bool, crc);
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        QFETCH(QList<double>, numbers);
        const reply_check check = match_reply(
            {command, comm_mode, service_request ? awaited::service_request : awaited::reply, crc},
            line);
        // The actual reason is printed, so a failing row shows why match_reply decided as it did.
        QVERIFY2(check.accepted == accepted, qPrintable(check.reason));
        if (!accepted)
            QVERIFY2(check.reason.contains(reason), qPrintable(check.reason));
        const command_shape shape = shape_of(command);
        // Only measure and concurrent commands produce ttt and n. Every other shape, and every
        // service request, is checked by its values instead.
        const bool counts =
            shape.kind == command_shape::measure || shape.kind == command_shape::concurrent;
        if (accepted && counts && !service_request) {
            // QList::value returns 0 past the end, so a short numbers list compares as zeros
            // instead of crashing.
            QCOMPARE(check.ready_seconds, int(numbers.value(0)));
            QCOMPARE(check.count, int(numbers.value(1)));
        } else if (accepted) {
            // The value count must match exactly, so rows with v{} require that nothing was
            // parsed. QCOMPARE on doubles compares fuzzily, which absorbs rounding such as 1.5E-3.
            QCOMPARE(check.values.size(), numbers.size());
            for (int i = 0; i < numbers.size(); ++i)
                QCOMPARE(check.values.at(i), numbers.at(i));
        }
    }

    // A failed CRC sets garbled as well as refusing the line, and it keeps values empty so nothing
    // from the line is used.
    void a_wrong_crc_is_garbled_not_stray() {
        const reply_check check =
            match_reply({"0D0!", 0, awaited::reply, true}, with_bad_crc("0+1.5"));
        QVERIFY(!check.accepted);
        QVERIFY(check.garbled);
        QVERIFY(check.values.isEmpty()); // never stored
    }

    // Pins sdi12_crc to a fixed result; with_crc and with_bad_crc in the rows above depend on it.
    void crc_of_the_standard_example() {
        // SDI-12 gives 0+3.14OqZ as a reply with its CRC.
        QCOMPARE(sdi12_crc("0+3.14"), QByteArray("OqZ"));
    }

    // kind is stored as an int because the enum has no metatype here. index is the digit after D
    // or RC, and 0 for shapes without one.
    void shapes_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("crc");
        QTest::addColumn<int>("index");
        QTest::newRow("M") << QByteArray("0M!") << int(command_shape::measure) << false << 0;
        QTest::newRow("MC9") << QByteArray("0MC9!") << int(command_shape::measure) << true << 0;
        // A letter address is accepted like a digit.
        QTest::newRow("CC") << QByteArray("aCC!") << int(command_shape::concurrent) << true << 0;
        QTest::newRow("D7") << QByteArray("ZD7!") << int(command_shape::data) << false << 7;
        QTest::newRow("RC4") << QByteArray("1RC4!") << int(command_shape::continuous) << true << 4;
        // Only one digit may follow M, so "M10" falls out of measure into other.
        QTest::newRow("M10 is no measurement")
            << QByteArray("0M10!") << int(command_shape::other) << false << 0;
        // The C in IMC does not set crc for a parameter command.
        QTest::newRow("IMC_002") << QByteArray("0IMC_002!") << int(command_shape::parameter)
                                 << false << 0;
        // A trailing "\r\n" on the command is ignored before it is classified.
        QTest::newRow("line end ignored")
            << QByteArray("0D1!\r\n") << int(command_shape::data) << false << 1;
        // A string without '!' is free text even when it starts like a command.
        QTest::newRow("no bang") << QByteArray("0M") << int(command_shape::free_text) << false << 0;
        QTest::newRow("WAITRESP") << QByteArray("WAITRESP") << int(command_shape::free_text)
                                  << false << 0;
    }
    void shapes() {
        QFETCH(QByteArray, command);
        QFETCH(int, kind);
        QFETCH(bool, crc);
        QFETCH(int, index);
        const command_shape shape = shape_of(command);
        QCOMPARE(int(shape.kind), kind);
        QCOMPARE(shape.crc, crc);
        QCOMPARE(shape.index, index);
    }
};

// The Qt test main runs without a GUI application. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(tst_reply_match)
#include "tst_reply_match.moc"
