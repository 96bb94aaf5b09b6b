/*
 * Tests device association. read_assoc_entries parses devassoc.xml into id/file/name entries,
 * assoc_candidates picks the entries offered for a device's ident, shown_candidate picks which one
 * the combo box shows, and device_setup_dialog ties these to a device held in sdi12_core. Each
 * dialog test seeds devassoc.xml in a test_home and the device fields through set_device, opens
 * the dialog for one index, and after OK or Cancel reads back cfg_file and start_col through
 * device(). The last test goes through the main window's device table, where a start column that
 * overlaps another bound device makes a message box ask before anything is stored.
 */
#include "assoc_file.h"
#include "device_setup_dialog.h"
#include "main_window_rig.h"
#include "message_box_answers.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// Two entries share the id PIEZO with different files, and one has an empty id. The tests show the
// empty-id entry offered to every device.
const QByteArray demo_assoc = "<!DOCTYPE DevAssoc>\n<devassoc>\n"
                              " <assoc id=\"PIEZO\" file=\"piezo.xml\" name=\"Piezometer\"/>\n"
                              " <assoc id=\"TEMP\" file=\"temp.xml\" name=\"Temperature\"/>\n"
                              " <assoc id=\"\" file=\"generic.xml\" name=\"Generic\"/>\n"
                              " <assoc id=\"PIEZO\" file=\"piezo2.xml\" name=\"Piezo, two\"/>\n"
                              "</devassoc>\n";

// Collects the entries' names in list order, for comparing a whole candidate list at once.
QStringList names_of(const QVector<assoc_entry>& entries) {
    QStringList names;
    for (const assoc_entry& e : entries)
        names << e.name;
    return names;
}

// Collects the combo box's item texts in item order.
QStringList combo_items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Returns the device at index by value, read inside devices.with, so the checks see what the
// dialog stored.
idev device(sdi12_core& core, int index) {
    return core.devices.with(
        [index](const sdi12_core::device_model& d) { return d.list.at(index); });
}

// Writes the three fields the dialog reads, inside devices.with like every other access to the
// device list here.
void set_device(sdi12_core& core, int index, const QString& ident, const QString& cfg_file,
                int start_col) {
    core.devices.with([&](sdi12_core::device_model& d) {
        d.list[index].ident = ident;
        d.list[index].cfg_file = cfg_file;
        d.list[index].start_col = start_col;
    });
}

} // namespace

class tst_device_setup_dialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // assoc elements are found at any depth, in document order. Missing attributes read as empty
    // strings. The element name must be exactly "assoc". On malformed XML the entries read before
    // the error are kept and the later ones are lost.
    void reading_the_association_file_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("entries"); // id/file/name
        QTest::newRow("in file order, anywhere")
            << QByteArray("<a><assoc id=\"X\" file=\"x.xml\" name=\"Ex\"/><g><assoc id=\"Y\" "
                          "file=\"y.xml\" name=\"Why\"/></g></a>")
            << QStringList{"X/x.xml/Ex", "Y/y.xml/Why"};
        QTest::newRow("absent attributes read empty")
            << QByteArray("<assoc file=\"f.xml\"/>") << QStringList{"/f.xml/"};
        QTest::newRow("names are case-sensitive")
            << QByteArray("<a><Assoc id=\"X\"/><ASSOC id=\"Y\"/></a>") << QStringList{};
        QTest::newRow("malformed: entries before the error")
            << QByteArray("<a><assoc id=\"1\"/><b></a><assoc id=\"2\"/>") << QStringList{"1//"};
    }
    // Each entry is joined as id/file/name so that a whole list compares in one step.
    void reading_the_association_file() {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, entries);
        QStringList read;
        for (const assoc_entry& e : read_assoc_entries(xml))
            read << e.id + QLatin1Char('/') + e.file + QLatin1Char('/') + e.name;
        QCOMPARE(read, entries);
    }

    // An entry is offered when its id occurs anywhere in the ident with the same letter case, or
    // when its id is empty, and offered entries keep file order. shown is the index of the offered
    // entry whose file equals cfg_file, the later one when two match, and otherwise 0.
    void candidates_and_shown_entry_data() {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("cfg_file");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<int>("shown");
        // The ident contains PIEZO, so both PIEZO entries and the empty-id Generic are offered in
        // file order.
        QTest::newRow("id anywhere in the ident")
            << "013ORVA    PIEZO 100SN7\r"
            << "" << QStringList{"Piezometer", "Generic", "Piezo, two"} << 0;
        QTest::newRow("other letter case is no match") << "013ORVA    piezo 100"
                                                       << "" << QStringList{"Generic"} << 0;
        // An empty ident still gets the empty-id entry.
        QTest::newRow("empty id offered to a device without ident")
            << ""
            << "" << QStringList{"Generic"} << 0;
        QTest::newRow("current file shown")
            << "1TEMP"
            << "generic.xml" << QStringList{"Temperature", "Generic"} << 1;
        // Piezo A and Piezo B both use x.xml, so index 2, the later one, is shown. Piezo C has
        // another file.
        QTest::newRow("two candidates with the same file: the later shown")
            << "PIEZO"
            << "x.xml" << QStringList{"Piezo A", "Generic", "Piezo B", "Piezo C"} << 2;
        QTest::newRow("current file not offered: the first shown")
            << "1TEMP"
            << "other.xml" << QStringList{"Temperature", "Generic"} << 0;
    }
    void candidates_and_shown_entry() {
        QFETCH(QString, ident);
        QFETCH(QString, cfg_file);
        QFETCH(QStringList, candidates);
        QFETCH(int, shown);
        QVector<assoc_entry> entries = read_assoc_entries(demo_assoc);
        // This row needs two candidates with the same file, so it swaps demo_assoc for its own
        // list.
        if (QByteArray(QTest::currentDataTag()).startsWith("two candidates")) {
            entries = {{"PIEZO", "x.xml", "Piezo A"},
                       {"", "generic.xml", "Generic"},
                       {"PIEZO", "x.xml", "Piezo B"},
                       {"PIEZO", "y.xml", "Piezo C"}};
        }
        const QVector<assoc_entry> offered = assoc_candidates(entries, ident);
        QCOMPARE(names_of(offered), candidates);
        QCOMPARE(shown_candidate(offered, cfg_file), shown);
    }

    // An empty candidate list shows -1, and an id not found in the ident offers nothing.
    void no_candidates_show_nothing() {
        QCOMPARE(shown_candidate({}, QStringLiteral("a.xml")), -1);
        QVERIFY(assoc_candidates(read_assoc_entries("<a><assoc id=\"X\"/></a>"), "Y").isEmpty());
    }

    // Device 7's ident contains PIEZO and its file is piezo2.xml, so three entries are listed with
    // "Piezo, two" current. start_col counts from A as 0, so 52 shows as BA: (1 + 1) * 26 + 0.
    void dialog_is_filled_for_the_device() {
        test_home home;
        home.write(QStringLiteral("Devices/devassoc.xml"), demo_assoc);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        set_device(core, 7, QStringLiteral("713ORVA    PIEZO 100"), QStringLiteral("piezo2.xml"),
                   52);
        device_setup_dialog dialog(core);
        QCOMPARE(dialog.objectName(), QStringLiteral("dev_assoc_dlg"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Device Setup"));
        // open_device returns with the dialog visible, so the test goes on while the dialog is
        // open.
        dialog.open_device(7);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.device_index(), 7);
        QCOMPARE(dialog.idEdit->toPlainText(), QStringLiteral("713ORVA    PIEZO 100"));
        QVERIFY(dialog.idEdit->isReadOnly());
        QCOMPARE(combo_items(dialog.config_comboBox),
                 (QStringList{"Piezometer", "Generic", "Piezo, two"}));
        QCOMPARE(dialog.config_comboBox->currentText(), QStringLiteral("Piezo, two"));
        // A, B and C hold the record number, date and time: no device can start there.
        QCOMPARE(dialog.startcol_comboBox->count(), 252);
        // The 252 items run from D (column 3) to IU (column 254), three fewer than the table's
        // columns, as the 30-column test below also shows.
        QCOMPARE(dialog.startcol_comboBox->itemText(0), QStringLiteral("D"));
        QCOMPARE(dialog.startcol_comboBox->itemText(251), QStringLiteral("IU"));
        QCOMPARE(dialog.startcol_comboBox->currentText(), QStringLiteral("BA"));
    }

    // OK on the dialog as opened for device 3 (ident "3TEMP"): the chosen file and column are
    // stored and dev_changed carries the device's index.
    void ok_binds_the_device_data() {
        // For device 3 ("3TEMP"), index 0 is Temperature (temp.xml) and index 1 is Generic
        // (generic.xml). Stored columns count from 0: D is 3, AA is 26, K is 10 and IU is 254.
        QTest::addColumn<bool>("with_assoc_file");
        QTest::addColumn<QString>("old_file");
        QTest::addColumn<int>("old_start");
        QTest::addColumn<int>("choose_config");     // -1: leave as shown
        QTest::addColumn<QString>("choose_column"); // empty: leave as shown
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("start_col");
        QTest::newRow("start column D") << true << "" << 20 << 1 << "D"
                                        << "generic.xml" << 3;
        QTest::newRow("start column AA") << true << "" << 20 << 1 << "AA"
                                         << "generic.xml" << 26;
        QTest::newRow("start column IU") << true << "" << 20 << 0 << "IU"
                                         << "temp.xml" << 254;
        // unknown.xml is not offered, so the first candidate is shown, and OK stores temp.xml even
        // though nothing was chosen.
        QTest::newRow("no change rebinds to what is shown")
            << true << "unknown.xml" << 9 << -1 << ""
            << "temp.xml" << 9;
        // Without devassoc.xml the combo box is empty, so OK keeps the device's own file and
        // stores only the new column.
        QTest::newRow("nothing offered keeps the file") << false << "mine.xml" << 9 << -1 << "K"
                                                        << "mine.xml" << 10;
        // Column 300 lies past the table and has no item, and OK without choosing a column leaves
        // it at 300.
        QTest::newRow("start column beyond the table is kept")
            << true << "temp.xml" << 300 << -1 << ""
            << "temp.xml" << 300;
    }
    void ok_binds_the_device() {
        QFETCH(bool, with_assoc_file);
        QFETCH(QString, old_file);
        QFETCH(int, old_start);
        QFETCH(int, choose_config);
        QFETCH(QString, choose_column);
        QFETCH(QString, file);
        QFETCH(int, start_col);
        test_home home;
        if (with_assoc_file)
            home.write(QStringLiteral("Devices/devassoc.xml"), demo_assoc);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        set_device(core, 3, QStringLiteral("3TEMP"), old_file, old_start);
        device_setup_dialog dialog(core);
        // The spy records each dev_changed. OK must emit exactly one, with the device index 3 as
        // its first argument.
        QSignalSpy changed(&dialog, &device_setup_dialog::dev_changed);
        dialog.open_device(3);
        if (choose_config >= 0)
            dialog.config_comboBox->setCurrentIndex(choose_config);
        if (!choose_column.isEmpty())
            dialog.startcol_comboBox->setCurrentText(choose_column);
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 3);
        QCOMPARE(device(core, 3).cfg_file, file);
        QCOMPARE(device(core, 3).start_col, start_col);
    }

    // Cancel after moving the column to Z hides the dialog with no signal and leaves the file and
    // column as they were set.
    void cancel_changes_nothing() {
        test_home home;
        home.write(QStringLiteral("Devices/devassoc.xml"), demo_assoc);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        set_device(core, 3, QStringLiteral("3TEMP"), QStringLiteral("x.xml"), 9);
        device_setup_dialog dialog(core);
        QSignalSpy changed(&dialog, &device_setup_dialog::dev_changed);
        dialog.open_device(3);
        dialog.startcol_comboBox->setCurrentText(QStringLiteral("Z"));
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(device(core, 3).cfg_file, QStringLiteral("x.xml"));
        QCOMPARE(device(core, 3).start_col, 9);
    }

    // Each open_device reads devassoc.xml anew. After the rewrite, device 3 sees only "New temp".
    // Device 4 (PIEZO) gets an empty list, since the new file has neither a PIEZO nor an empty-id
    // entry, and the ident shown switches to device 4's.
    void every_opening_reads_the_file_again() {
        test_home home;
        home.write(QStringLiteral("Devices/devassoc.xml"), demo_assoc);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        set_device(core, 3, QStringLiteral("3TEMP"), QString(), 3);
        set_device(core, 4, QStringLiteral("4PIEZO"), QString(), 3);
        device_setup_dialog dialog(core);
        dialog.open_device(3);
        QCOMPARE(dialog.config_comboBox->count(), 2);
        home.write(QStringLiteral("Devices/devassoc.xml"),
                   "<a><assoc id=\"TEMP\" file=\"t2.xml\" name=\"New temp\"/></a>");
        dialog.open_device(3);
        QCOMPARE(combo_items(dialog.config_comboBox), QStringList{"New temp"});
        dialog.open_device(4); // another device replaces the one edited
        QCOMPARE(dialog.config_comboBox->count(), 0);
        QCOMPARE(dialog.idEdit->toPlainText(), QStringLiteral("4PIEZO"));
    }

    // A 30-column table offers 27 start columns, D through AD (column 29).
    void start_columns_follow_the_variable_table() {
        test_home home;
        variable_table variables{30};
        sdi12_core core{variables};
        device_setup_dialog dialog(core);
        dialog.open_device(0);
        QCOMPARE(dialog.startcol_comboBox->count(), 27);
        QCOMPARE(dialog.startcol_comboBox->itemText(26), QStringLiteral("AD"));
    }

    // Devices 0 and 1 are bound at D (3 cells) and at `other_start` (2 cells); device 5, whose
    // Setup is opened, has `file` and `start`.
    void start_column_shown_data() {
        // Device 0 covers D..F and device 1 two cells from other_start. Device 2 has no file, so
        // its cells at column 40 do not count. A device without a file, or bound at A, is shown
        // the column after the last bound cell: G..H gives I, and K..L gives M.
        QTest::addColumn<int>("other_start");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unbound: after the bound devices") << 6 << "" << 0 << "I";
        QTest::newRow("unbound: after the last, whatever the slot order") << 10 << "" << 0 << "M";
        QTest::newRow("bound in A: after the bound devices") << 6 << "t.xml" << 0 << "I";
        // A device bound at column 20 is shown its own column, U.
        QTest::newRow("bound: its own column") << 6 << "t.xml" << 20 << "U";
    }
    void start_column_shown() {
        QFETCH(int, other_start);
        QFETCH(QString, file);
        QFETCH(int, start);
        QFETCH(QString, shown);
        test_home home;
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        // Cell counts are set directly here, so no device files are needed.
        core.devices.with([&](sdi12_core::device_model& d) {
            d.list[0].cfg_file = QStringLiteral("a.xml");
            d.list[0].start_col = 3;
            d.list[0].cells = 3;
            d.list[1].cfg_file = QStringLiteral("b.xml");
            d.list[1].start_col = other_start;
            d.list[1].cells = 2;
            d.list[2].start_col = 40; // not bound: takes no cells
            d.list[2].cells = 4;
        });
        set_device(core, 5, QStringLiteral("5TEMP"), file, start);
        device_setup_dialog dialog(core);
        dialog.open_device(5);
        QCOMPARE(dialog.startcol_comboBox->currentText(), shown);
    }

    // Through the main window: the device row's "Setup" button, OK on what is shown, and a
    // start column that would put values into another device's cells.
    void setup_from_the_device_list() {
        // Slots 0 and 1 get t3.xml, which declares three cells, at D and G, and on_assoc_changed
        // runs for each slot. They span D..F and G..I, as the warning text below confirms.
        main_window_rig rig;
        rig.home.write(QStringLiteral("Devices/devassoc.xml"),
                       "<a><assoc id=\"TEMP\" file=\"t3.xml\" name=\"Three\"/></a>");
        rig.home.write(QStringLiteral("Devices/t3.xml"),
                       "<dev><main description=\"Three values\" cells=\"3\"/></dev>");
        for (int slot : {0, 1}) {
            set_device(rig.core, slot, QStringLiteral("%1TEMP").arg(slot), QStringLiteral("t3.xml"),
                       3 + 3 * slot);
            rig.window->on_assoc_changed(slot);
        }
        // Device 2 has no file, so its Setup will show J, the column after I.
        set_device(rig.core, 2, QStringLiteral("2TEMP"), QString(), 0);
        rig.core.devices.with([](sdi12_core::device_model& d) {
            for (int slot : {0, 1, 2}) {
                d.list[slot].listed = true;
                d.list[slot].addr = QString::number(slot);
            }
        });
        // The three slots are marked listed with addresses 0 to 2 before the table is rebuilt, so
        // each gets a row.
        rig.window->on_devlist_changed();
        // The rig's comm mode has no bus of its own, which greys the device list out.
        rig.window->ui.device_table->setEnabled(true);
        // Row 2, column 4 holds device 2's Setup button.
        auto* setup = qobject_cast<QPushButton*>(rig.window->ui.device_table->cellWidget(2, 4));
        QVERIFY(setup);
        QCOMPARE(setup->text(), QStringLiteral("Setup"));
        device_setup_dialog* dialog = rig.window->assoc_dialog;

        setup->click();
        // QTRY_VERIFY keeps processing events until the dialog shows, in case the click opens it
        // later in the event loop.
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->startcol_comboBox->currentText(), QStringLiteral("J"));
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!dialog->isVisible());
        // Start 9 (J) with t3.xml's three cells gives end_col 11 (L).
        QCOMPARE(device(rig.core, 2).start_col, 9);
        QCOMPARE(device(rig.core, 2).cfg_file, QStringLiteral("t3.xml"));
        QCOMPARE(device(rig.core, 2).end_col, 11);

        // Moved to H it would share H and I with the device at address 1: asked first.
        setup->click();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->startcol_comboBox->currentText(), QStringLiteral("J"));
        dialog->startcol_comboBox->setCurrentText(QStringLiteral("H"));
        {
            // The answerer replies Cancel to the one box expected, and texts keeps what the box
            // said.
            message_box_answers boxes({QMessageBox::Cancel});
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(boxes.answered(), 1);
            QVERIFY2(boxes.texts.first().contains(
                         QLatin1String("H..I of the device at address 1 (G..I)")),
                     qPrintable(boxes.texts.first()));
        }
        QVERIFY(dialog->isVisible()); // to choose again
        QCOMPARE(device(rig.core, 2).start_col, 9);
        {
            // Answering Yes accepts the overlap: the dialog closes and column 7 is stored.
            message_box_answers boxes({QMessageBox::Yes});
            dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(boxes.answered(), 1);
        }
        QVERIFY(!dialog->isVisible());
        QCOMPARE(device(rig.core, 2).start_col, 7);
    }
};

QTEST_MAIN(tst_device_setup_dialog)
#include "tst_device_setup_dialog.moc"
