// The Manual Commands and Change Device Address dialogs: the output kept by Manual Commands, and
// what each dialog puts on the wire, with a core driven by hand over a real TCP link whose far
// end the test plays.

#include "address_change_dialog.h"
#include "manual_command_dialog.h"
#include "sensor_bus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Returns "line from" through "line to", both ends included, without line ends.
QStringList numbered_lines(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

// "text/slot" for every entry of a list.
QStringList entries(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i) + QLatin1Char('/') + box->itemData(i).toString();
    return list;
}

// Under the devices lock, each device record gets the map's ident for its index. Every other
// record's ident is cleared, because QMap::value gives an empty string for a missing key.
void set_idents(sdi12_core& core, const QMap<int, QString>& idents) {
    core.devices.with([&](sdi12_core::device_model& d) {
        for (int i = 0; i < d.list.size(); ++i)
            d.list[i].ident = idents.value(i);
    });
}

} // namespace

class tst_command_dialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manual_output_keeps_the_last_12_pieces_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("shown"); // the widget's plain text (lines end in LF)
        QStringList fifteen;
        for (const QString& line : numbered_lines(1, 15))
            fifteen << line + QStringLiteral("\r\n");
        QTest::newRow("15 lines: lines 5 to 15 and an empty piece")
            << fifteen << numbered_lines(5, 15).join(QLatin1Char('\n')) + QLatin1Char('\n');
        QTest::newRow("fewer pieces: all of them")
            << QStringList{"a\r\n", "b\r\n"} << QStringLiteral("a\nb\n");
        // Chunks without a line end join into a single piece.
        QTest::newRow("no line end yet: one piece")
            << QStringList{"4", "X", "G", "!"} << QStringLiteral("4XG!");
        // The core echoes each received character, the sensor's CR too, and then ends the line.
        QTest::newRow("an echoed reply is one line")
            << QStringList{"1I!\r\n", "1", "1", "4", "\r", "\r\n"} << QStringLiteral("1I!\n114\n");
    }
    // The chunks go straight to new_text() in order. No link takes part, so the core only has to
    // exist for the dialog.
    void manual_output_keeps_the_last_12_pieces() {
        QFETCH(QStringList, chunks);
        QFETCH(QString, shown);
        variable_table variables;
        sdi12_core core{variables};
        manual_command_dialog dialog(core);
        for (const QString& chunk : chunks)
            dialog.new_text(chunk);
        QCOMPARE(dialog.resultText->toPlainText(), shown);
    }

    void manual_form() {
        variable_table variables;
        sdi12_core core{variables};
        manual_command_dialog dialog(core);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Manual Commands"));
        QCOMPARE(dialog.size(), QSize(377, 271));
        QCOMPARE(dialog.pushButton->text(), QStringLiteral("Send"));
        QCOMPARE(dialog.resultText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(dialog.resultText->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Both ways of sending must put the same bytes on the wire.
    void send_puts_the_typed_text_on_the_bus_data() {
        QTest::addColumn<bool>("return_key"); // else the "Send" button
        QTest::newRow("Send") << false;
        QTest::newRow("Return in the command line") << true;
    }
    void send_puts_the_typed_text_on_the_bus() {
        QFETCH(bool, return_key);
        sensor_bus bus;
        manual_command_dialog dialog(bus.core());
        dialog.show();
        // The reply is set before the command is typed, so it is ready when serve_command() lets
        // the exchange run.
        bus.answer("1I!", "114ORVA    TEMP01 1.0SN1001");
        dialog.lineEdit->setText(QStringLiteral("1I!"));
        if (return_key)
            QTest::keyClick(dialog.lineEdit, Qt::Key_Return);
        else
            dialog.pushButton->click();
        QVERIFY(bus.serve_command());
        QCOMPARE(bus.heard, QList<QByteArray>{"1I!"});
        // The reply is kept as received, with the sensor's CR at its end.
        QCOMPARE(bus.core().last_cmd_reply(), QStringLiteral("114ORVA    TEMP01 1.0SN1001\r"));
    }

    void address_lists_data() {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<int>("free_slots");
        QTest::addColumn<QString>("first_free");
        QTest::newRow("devices at 0, 5 and b; a one-character ident counts as free")
            << QStringList{"014ORVA    TEMP01 1.0SN1001/0", "5xy/5", "bABC/11"} << 59 << "1/1";
        QTest::newRow("an empty bus: everything free") << QStringList{} << 62 << "0/0";
    }
    void address_lists() {
        QFETCH(QStringList, from);
        QFETCH(int, free_slots);
        QFETCH(QString, first_free);
        variable_table variables;
        sdi12_core core{variables};
        if (!from.isEmpty())
            set_idents(core,
                       {{0, "014ORVA    TEMP01 1.0SN1001\r"}, {1, "1"}, {5, "5xy"}, {11, "bABC"}});
        address_change_dialog dialog(core);
        // The button is disabled first, so the test shows that prepare() enables it again.
        dialog.pushButton->setEnabled(false);
        dialog.prepare();
        // The From list shows each ident without its trailing CR, with the slot number as the item
        // data.
        QCOMPARE(entries(dialog.fromcomboBox), from);
        QCOMPARE(dialog.tocomboBox->count(), free_slots);
        QCOMPARE(entries(dialog.tocomboBox).first(), first_free);
        // The free places are shown by their addresses, not by slot numbers.
        QCOMPARE(entries(dialog.tocomboBox).last(), QStringLiteral("Z/61"));
        // Slot 10 is address a: digits take slots 0 to 9, lower-case letters take 10 to 35 and
        // upper-case letters take 36 to 61.
        QVERIFY(entries(dialog.tocomboBox).contains(QStringLiteral("a/10")));
        QVERIFY(dialog.pushButton->isEnabled());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Device Address"));
    }

    void set_sends_the_change_address_command_data() {
        QTest::addColumn<int>("from_slot");
        QTest::addColumn<QString>("to_entry");
        QTest::addColumn<QByteArray>("command");
        // The command is the from address, then A, then the new address, then !. Slot 12 is
        // address c, so c to E gives cAE!.
        QTest::newRow("0 to 7") << 0 << "7" << QByteArray("0A7!");
        QTest::newRow("3 to the first letter") << 3 << "a" << QByteArray("3Aa!");
        QTest::newRow("c to E") << 12 << "E" << QByteArray("cAE!");
    }
    void set_sends_the_change_address_command() {
        QFETCH(int, from_slot);
        QFETCH(QString, to_entry);
        QFETCH(QByteArray, command);
        sensor_bus bus;
        // The ident starts with X, yet each expected command starts with the slot's address. The
        // dialog takes the address from the slot number, not from the ident's first character.
        set_idents(bus.core(), {{from_slot, QStringLiteral("X14ORVA    TEMP01 1.0SN1001\r")}});
        address_change_dialog dialog(bus.core());
        dialog.prepare();
        dialog.show();
        dialog.fromcomboBox->setCurrentIndex(dialog.fromcomboBox->findData(from_slot));
        dialog.tocomboBox->setCurrentIndex(
            dialog.tocomboBox->findText(to_entry, Qt::MatchExactly | Qt::MatchCaseSensitive));
        QCOMPARE(dialog.commandLabel->text(), QString::fromLatin1(command)); // shown before
        QSignalSpy events(&bus.core(), &sdi12_core::cmd_event);
        // The sensor answers with the new address alone, which is the command's third character.
        bus.answer(command, command.mid(2, 1));
        dialog.pushButton->click();
        // A click hides the dialog and disables the button until the next prepare().
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.pushButton->isEnabled());
        QVERIFY(bus.serve_command());
        QCOMPARE(bus.heard, QList<QByteArray>{command});
        QCOMPARE(events.count(), 1); // the main window scans on it
        QCOMPARE(events.at(0).at(0).toInt(), 1);

        dialog.prepare(); // the next opening
        QVERIFY(dialog.pushButton->isEnabled());
    }

    void set_does_nothing_without_both_ends_data() {
        QTest::addColumn<bool>("all_occupied"); // else: no device answered
        QTest::newRow("every slot occupied") << true;
        QTest::newRow("no device") << false;
    }
    // With no free address to move to, or no device to move, the button neither sends anything nor
    // closes the dialog.
    void set_does_nothing_without_both_ends() {
        QFETCH(bool, all_occupied);
        sensor_bus bus;
        QMap<int, QString> idents;
        if (all_occupied) {
            // Idents such as "0ID" are longer than one character, so all 62 slots count as
            // occupied and the To list stays empty.
            for (int i = 0; i < 62; ++i)
                idents[i] = QStringLiteral("%1ID").arg(i);
        }
        set_idents(bus.core(), idents);
        address_change_dialog dialog(bus.core());
        dialog.prepare();
        dialog.show();
        QCOMPARE(dialog.tocomboBox->count(), all_occupied ? 0 : 62);
        QCOMPARE(dialog.fromcomboBox->count(), all_occupied ? 62 : 0);
        dialog.pushButton->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.pushButton->isEnabled());
        // After 50 turns of the driven core, the peer has received nothing and the core is still
        // idle, so no command was started.
        bus.drv.run_turns(50);
        QVERIFY(bus.peer.take_received(0).isEmpty());
        QCOMPARE(bus.core().mode.load(), int(sdi12_core::mode_idle));
    }
};

QTEST_MAIN(tst_command_dialogs)
#include "tst_command_dialogs.moc"
