/*
 * Checks that command_framer cuts incoming bytes into SDI-12 commands ending in '!', both in
 * direct mode and in a mode where each command must begin with the converter's '%' marker. Each
 * data row feeds its pieces in order to one framer and compares every command returned with the
 * expected list. Split pieces therefore test that an unfinished command is kept from one feed call
 * to the next.
 */
#include "command_framer.h"

#include <QtTest>

// Cutting what the recorder sends into commands: direct SDI-12 and with the converter's marker.
class tst_sim_command_framer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commands_data() {
        QTest::addColumn<bool>("marker_required");
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArrayList>("commands");
        using L = QByteArrayList;
        QTest::newRow("direct") << false << L{"1M!"} << L{"1M!"};
        QTest::newRow("direct, two in one piece") << false << L{"1M!1D0!"} << L{"1M!", "1D0!"};
        QTest::newRow("direct, one character at a time") << false << L{"1", "I", "!"} << L{"1I!"};
        // In direct mode the '%' is dropped rather than required, so it never ends up inside the
        // command.
        QTest::newRow("direct, marker ignored") << false << L{"%1I!"} << L{"1I!"};
        QTest::newRow("direct, unfinished") << false << L{"1I"} << L{};
        // The explicit length 6 keeps the leading NUL in the QByteArray. The NUL and the CR LF
        // after '!' are both discarded.
        QTest::newRow("direct, break and line ends dropped") << false
                                                             << L{QByteArray("\0"
                                                                             "1I!\r\n",
                                                                             6)}
                                                             << L{"1I!"};
        QTest::newRow("marked") << true << L{"%0M!"} << L{"0M!"};
        QTest::newRow("marked, split") << true << L{"%", "0M", "!"} << L{"0M!"};
        // With the marker required, "0M!" has no '%' before it and is skipped entirely.
        QTest::newRow("unmarked ignored") << true << L{"0M!%1I!"} << L{"1I!"};
        // A second '%' throws away the unfinished "0M", so only the command after it comes out.
        QTest::newRow("marker restarts") << true << L{"%0M%1I!"} << L{"1I!"};
        // A '%' covers one command only: after "1!" the framer waits for a new marker, so "2!" is
        // skipped.
        QTest::newRow("each command needs its marker") << true << L{"%1!2!"} << L{"1!"};
        QTest::newRow("overlong discarded")
            << false << L{QByteArray(100, 'X') + "!", "1!"} << L{"1!"};
        // The overlong command is discarded up to its '!'. The "1!" after it has no marker and is
        // skipped too, leaving only "2!".
        QTest::newRow("marked, overlong discarded up to its end")
            << true << L{"%" + QByteArray(100, 'X') + "!1!%2!"} << L{"2!"};
        // The 0xFF byte between "1" and "I!" is dropped, and the command around it still comes out
        // whole.
        QTest::newRow("upper half dropped") << false
                                            << L{"1\xff"
                                                 "I!"}
                                            << L{"1I!"};
    }
    void commands() {
        QFETCH(bool, marker_required);
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArrayList, commands);
        command_framer framer(marker_required);
        QByteArrayList found;
        // A piece can yield several commands or none, so results from all pieces are collected
        // before the single comparison.
        for (const QByteArray& piece : pieces)
            found += framer.feed(piece);
        QCOMPARE(found, commands);
    }
};

QTEST_GUILESS_MAIN(tst_sim_command_framer)
#include "tst_sim_command_framer.moc"
