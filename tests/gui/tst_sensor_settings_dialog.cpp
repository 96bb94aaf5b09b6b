// The Edit Sensor Configuration dialog against a core driven by hand, with the test playing the
// sensor at the far end of a real TCP link: what each option type draws, the value highlight,
// the "Tool" menu, and writing a value with "Set".

#include "sensor_bus.h"
#include "sensor_settings_dialog.h"
#include <QPushButton>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// White marks a value cell that matches what the device holds. Light red marks one that has been
// edited but not written.
const QColor white(255, 255, 255);
const QColor light_red(255, 127, 127);

// The read and write texts are command patterns. The tests show 'a' becoming the device address
// and '#' the value, so "aXG#!" with +2.5 typed is sent as "4XG2.5!".
dev_opt make_option(const QString& type, const QString& description, const QString& read,
                    const QString& write, const QString& default_value = QString(),
                    const QStringList& opts = {}, const QStringList& vals = {}) {
    dev_opt o;
    o.type = type;
    o.description = description;
    o.read = read;
    o.write = write;
    o.default_value = default_value;
    o.opts = opts;
    o.vals = vals;
    return o;
}

// The settings of the sensor at address 4, one row per kind of option.
enum rows { serial_row, gain_row, site_row, units_row, reset_row, unknown_row, silent_row };

// The order of the options matches the rows enum. The bus answers only the first four reads, so
// the BOGUS and Offset rows get no reply.
QVector<dev_opt> settings_options() {
    return {make_option("LABEL", "Serial number", "aXS!", ""),
            make_option("FLOAT", "Gain", "aXG!", "aXG#!"), // no default
            make_option("STRING", "Site name", "aXN!", "aXN#!", "NEW SITE"),
            make_option("SELECT", "Units", "aXU!", "aXU#!", "mBar", {"0", "1"}, {"mBar", "mmH2O"}),
            make_option("CMD", "Reset", "", "aXR!"),
            make_option("BOGUS", "Unknown kind", "aXB!", "aXB#!"),
            make_option("FLOAT", "Offset", "aXO!", "aXO#!", "0")};
}

// "label text", "item text", "button text" or "-" for an empty cell.
QString cell(const QTableWidget* table, int row, int column) {
    // A cell is described by its label widget first, then its button widget, then its item. This
    // keeps the widget kinds apart when the checks compare them.
    if (const auto* label = qobject_cast<QLabel*>(table->cellWidget(row, column)))
        return QStringLiteral("label ") + label->text();
    if (const auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, column)))
        return QStringLiteral("button ") + button->text();
    if (const QTableWidgetItem* item = table->item(row, column))
        return QStringLiteral("item ") + item->text();
    return QStringLiteral("-");
}

// The sensor_bus plays the sensor behind the core, and the dialog is built on that same core. The
// constructor puts the options on device 4 and registers replies that begin with the address "4".
struct edit_fixture {
    sensor_bus bus;
    sensor_settings_dialog dialog{bus.core()};
    QTableWidget* table = dialog.tableWidget;

    explicit edit_fixture(const QVector<dev_opt>& options = settings_options()) {
        // The options are written to device slot 4 while the device list is locked.
        bus.core().devices.with([&](sdi12_core::device_model& d) { d.list[4].options = options; });
        // The dialog drops the address from each reply: "4SN4004" shows as SN4004, "4+1.000" as
        // 1.000, and "40" is the Units value 0, shown as mBar.
        bus.answer("4XS!", "4SN4004");
        bus.answer("4XG!", "4+1.000");
        bus.answer("4XN!", "4SITE-A");
        bus.answer("4XU!", "40");
    }
    // open_device only queues the reads. serve_list lets the bus answer them, and every test needs
    // it to return true before looking at the table.
    bool open() {
        dialog.open_device(4);
        return bus.serve_list(sdi12_core::mode_option_list);
    }
    // Reads the value kept in the core's device model, not the table, so a test can tell what is
    // kept from what is shown.
    QString stored(int row) {
        return bus.core().devices.with([row](const sdi12_core::device_model& d) {
            return d.list.at(4).options.at(row).value;
        });
    }
    // Column 1 holds the value item. It is null for the LABEL, CMD and unknown rows, which use
    // widgets or nothing there.
    QTableWidgetItem* value(int row) { return table->item(row, 1); }
    QColor colour(int row) { return value(row)->background().color(); }
    // The Tool button sits in column 2. A row without it gives null.
    QMenu* tool_menu(int row) {
        auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, 2));
        return button ? button->menu() : nullptr;
    }
    // Triggers the entry whose text matches. If no entry matches, the test fails with the entry's
    // name.
    void choose(int row, const QString& entry) {
        QMenu* menu = tool_menu(row);
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + entry));
    }
    // Column 3 holds Set, and column 2 holds Action on a CMD row.
    void press(int row, int column) {
        auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, column));
        QVERIFY(button);
        button->click();
    }
};

} // namespace

class tst_sensor_settings_dialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_by_option_type_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("LABEL: two labels")
            << int(serial_row) << QStringList{"label Serial number", "label SN4004", "-", "-"};
        // The reply's "+" is dropped from the shown FLOAT value.
        QTest::newRow("FLOAT: value without its +")
            << int(gain_row)
            << QStringList{"label Gain", "item 1.000", "button Tool", "button Set"};
        QTest::newRow("STRING") << int(site_row)
                                << QStringList{"label Site name", "item SITE-A", "button Tool",
                                               "button Set"};
        // The device answers 0, and the dialog shows the name paired with it in vals.
        QTest::newRow("SELECT: the name of the device's value")
            << int(units_row)
            << QStringList{"label Units", "item mBar", "button Tool", "button Set"};
        QTest::newRow("CMD: an Action button")
            << int(reset_row) << QStringList{"label Reset", "-", "button Action", "-"};
        // The BOGUS row draws nothing, though its read command is still sent when the dialog
        // opens.
        QTest::newRow("unknown type: blank") << int(unknown_row) << QStringList{"-", "-", "-", "-"};
        // With no reply the value stays empty. It does not fall back to the default "0".
        QTest::newRow("no answer: empty value")
            << int(silent_row) << QStringList{"label Offset", "item ", "button Tool", "button Set"};
    }
    void rows_by_option_type() {
        QFETCH(int, row);
        QFETCH(QStringList, cells);
        edit_fixture f;
        QVERIFY(f.open());
        QCOMPARE(f.table->rowCount(), settings_options().size());
        QStringList drawn;
        for (int c = 0; c < 4; ++c)
            drawn << cell(f.table, row, c);
        QCOMPARE(drawn, cells);
        QCOMPARE(f.table->rowHeight(row), 20);
        if (f.value(row))
            QCOMPARE(f.colour(row), white);
    }

    // Each read goes out once, in option order, with the address put in. The CMD row has an empty
    // read and sends nothing.
    void opening_reads_every_option_once_with_the_device_address() {
        edit_fixture f;
        QVERIFY(f.open());
        // The Reset option has no read command: nothing is sent for it.
        QCOMPARE(f.bus.heard, QList<QByteArray>({"4XS!", "4XG!", "4XN!", "4XU!", "4XB!", "4XO!"}));
        QCOMPARE(f.stored(gain_row), QStringLiteral("1.000"));
        QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Edit Sensor Configuration"));
        QCOMPARE(f.table->horizontalHeaderItem(3)->text(), QStringLiteral("Set"));
    }

    // A second open must show the new replies and must not keep the earlier values or add the rows
    // again.
    void opening_empties_the_values_read_before() {
        edit_fixture f;
        QVERIFY(f.open());
        f.bus.answer("4XG!", "4+3.000");
        f.bus.answer("4XN!", "4SITE-B");
        QVERIFY(f.open());
        QCOMPARE(f.value(gain_row)->text(), QStringLiteral("3.000"));
        QCOMPARE(f.value(site_row)->text(), QStringLiteral("SITE-B"));
        QCOMPARE(f.table->rowCount(), settings_options().size()); // no rows added twice
    }

    // With no options the table keeps its 4 columns, has no rows and sends no command.
    void a_device_without_options_gives_an_empty_table() {
        edit_fixture f(QVector<dev_opt>{});
        QVERIFY(f.open());
        QCOMPARE(f.table->rowCount(), 0);
        QCOMPARE(f.table->columnCount(), 4);
        QVERIFY(f.bus.heard.isEmpty());
    }

    // Default, Undo and Cancel carry the fixed indices 101 to 103. A SELECT lists its names first,
    // each with its index from 0.
    void tool_menu_entries_carry_their_index_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("entries"); // text:index
        QTest::newRow("FLOAT") << int(gain_row)
                               << QStringList{"Default:101", "Undo:102", "Cancel:103"};
        QTest::newRow("SELECT names first")
            << int(units_row)
            << QStringList{"mBar:0", "mmH2O:1", "Default:101", "Undo:102", "Cancel:103"};
    }
    void tool_menu_entries_carry_their_index() {
        QFETCH(int, row);
        QFETCH(QStringList, entries);
        edit_fixture f;
        QVERIFY(f.open());
        QMenu* menu = f.tool_menu(row);
        QVERIFY(menu);
        QStringList shown;
        for (QAction* action : menu->actions()) {
            shown << action->text() + QLatin1Char(':') + QString::number(action->data().toInt());
        }
        QCOMPARE(shown, entries);
    }

    // Of 105 names only indices 0 to 100 are listed. That leaves 104 actions and keeps index 101
    // for Default, which comes right after name100.
    void a_select_menu_offers_at_most_101_names() {
        QStringList opts, vals;
        for (int i = 0; i < 105; ++i) {
            opts << QString::number(i);
            vals << QStringLiteral("name%1").arg(i);
        }
        edit_fixture f({make_option("SELECT", "Range", "aXU!", "aXU#!", "", opts, vals)});
        QVERIFY(f.open());
        const QList<QAction*> actions = f.tool_menu(0)->actions();
        QCOMPARE(actions.size(), 101 + 3);
        QCOMPARE(actions.at(100)->text(), QStringLiteral("name100"));
        QCOMPARE(actions.at(101)->data().toInt(), 101);
    }

    // The value cell turns light red whenever its text differs from the stored value. Typing the
    // stored 1.000 back, or the device's own 0 into Units, leaves it white. For Units, Default
    // gives mBar, which is the name of the stored 0, so that cell stays white as well.
    void tool_menu_and_typing_set_the_value_cell_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed"); // typed first; null: nothing typed
        QTest::addColumn<QString>("entry"); // chosen next; empty: nothing chosen
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("typing a new value") << int(gain_row) << "2.5"
                                            << ""
                                            << "2.5" << true;
        QTest::newRow("typing the stored value back") << int(gain_row) << "1.000"
                                                      << ""
                                                      << "1.000" << false;
        QTest::newRow("Default with an empty default") << int(gain_row) << QString() << "Default"
                                                       << "" << true;
        QTest::newRow("Default of a SELECT, the stored value") << int(units_row) << "mmH2O"
                                                               << "Default"
                                                               << "mBar" << false;
        QTest::newRow("Undo after an edit") << int(site_row) << "X"
                                            << "Undo"
                                            << "SITE-A" << false;
        QTest::newRow("a SELECT name is shown as the name")
            << int(units_row) << QString() << "mmH2O"
            << "mmH2O" << true;
        QTest::newRow("a SELECT name that is the stored value") << int(units_row) << "1"
                                                                << "mBar"
                                                                << "mBar" << false;
        QTest::newRow("Undo of a SELECT") << int(units_row) << "1"
                                          << "Undo"
                                          << "mBar" << false;
        QTest::newRow("the device's own value typed into a SELECT") << int(units_row) << "0"
                                                                    << ""
                                                                    << "0" << false;
        QTest::newRow("Cancel changes nothing") << int(site_row) << "X"
                                                << "Cancel"
                                                << "X" << true;
    }
    void tool_menu_and_typing_set_the_value_cell() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, entry);
        QFETCH(QString, text);
        QFETCH(bool, highlighted);
        edit_fixture f;
        QVERIFY(f.open());
        // A null typed text means nothing is typed. The empty QString() rows rely on this, while
        // "" in the entry column only means no menu entry is chosen.
        if (!typed.isNull())
            f.value(row)->setText(typed); // as the table's editor does
        if (!entry.isEmpty())
            f.choose(row, entry);
        QCOMPARE(f.value(row)->text(), text);
        QCOMPARE(f.colour(row), highlighted ? light_red : white);
        // Editing alone never starts a write, so no row is left pending.
        QCOMPARE(f.dialog.pending_row, -1); // nothing written
    }

    void set_writes_the_option_command_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("button_column");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // The "+" is dropped from the command but kept in the stored and shown text.
        QTest::newRow("FLOAT without its +")
            << int(gain_row) << "+2.5" << 3 << QByteArray("4XG2.5!") << "+2.5"
            << "+2.5";
        QTest::newRow("STRING") << int(site_row) << "SITE-B" << 3 << QByteArray("4XNSITE-B!")
                                << "SITE-B"
                                << "SITE-B";
        // The sensor's text is stored, as a read would store it; the name is shown.
        QTest::newRow("SELECT name typed")
            << int(units_row) << "mmH2O" << 3 << QByteArray("4XU1!") << "1"
            << "mmH2O";
        QTest::newRow("SELECT value typed")
            << int(units_row) << "1" << 3 << QByteArray("4XU1!") << "1"
            << "mmH2O";
        // 7 is neither a name nor a value, so it is sent, stored and shown as typed.
        QTest::newRow("SELECT text that is no value")
            << int(units_row) << "7" << 3 << QByteArray("4XU7!") << "7"
            << "7";
        // The Action button sends the write command at once. The row has no value cell, so nothing
        // is stored or shown.
        QTest::newRow("CMD Action")
            << int(reset_row) << QString() << 2 << QByteArray("4XR!") << QString() << QString();
    }
    void set_writes_the_option_command() {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(int, button_column);
        QFETCH(QByteArray, command);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        edit_fixture f;
        QVERIFY(f.open());
        // The heard list is cleared so that only the write is compared. The reply registered for
        // the write is just the address.
        f.bus.heard.clear();
        f.bus.answer(command, "4");
        if (!typed.isNull())
            f.value(row)->setText(typed);
        f.press(row, button_column);
        // Pressing the button only queues the write. The row stays pending until serve_command
        // delivers the reply, and then it goes back to -1.
        QCOMPARE(f.dialog.pending_row, row);
        QCOMPARE(f.dialog.last_command, QString::fromLatin1(command));
        QVERIFY(f.bus.serve_command());
        QCOMPARE(f.bus.heard, QList<QByteArray>{command});
        QCOMPARE(f.dialog.pending_row, -1);
        QCOMPARE(f.stored(row), stored);
        // The CMD row has no value cell to check.
        if (f.value(row)) {
            QCOMPARE(f.value(row)->text(), shown);
            QCOMPARE(f.colour(row), white);
        }
    }

    // Set on the gain row leaves the site's unsent text in place until the reply arrives. Then the
    // site cell goes back to the stored SITE-A, in white.
    void set_on_one_row_discards_unsent_edits_in_the_others() {
        edit_fixture f;
        QVERIFY(f.open());
        f.bus.answer("4XG2.5!", "4+2.500");
        f.value(site_row)->setText(QStringLiteral("unsent"));
        f.value(gain_row)->setText(QStringLiteral("2.5"));
        f.press(gain_row, 3);
        QCOMPARE(f.value(site_row)->text(), QStringLiteral("unsent")); // until the reply
        QVERIFY(f.bus.serve_command());
        QCOMPARE(f.value(site_row)->text(), QStringLiteral("SITE-A"));
        QCOMPARE(f.colour(site_row), white);
        // The gain cell keeps the text that was written, "2.5", not the reply's "+2.500".
        QCOMPARE(f.value(gain_row)->text(), QStringLiteral("2.5"));
        QCOMPARE(f.colour(gain_row), white);
        QCOMPARE(f.stored(site_row), QStringLiteral("SITE-A"));
    }

    // The text that was sent is what gets stored and shown. The 9 typed while waiting is
    // overwritten when the reply comes.
    void the_written_text_is_stored_even_if_edited_while_waiting() {
        edit_fixture f;
        QVERIFY(f.open());
        f.bus.answer("4XG2.5!", "4+2.500");
        f.value(gain_row)->setText(QStringLiteral("2.5"));
        f.press(gain_row, 3);
        f.value(gain_row)->setText(QStringLiteral("9")); // typed before the reply came
        QVERIFY(f.bus.serve_command());
        QCOMPARE(f.stored(gain_row), QStringLiteral("2.5"));
        QCOMPARE(f.value(gain_row)->text(), QStringLiteral("2.5"));
    }

    // Silence and an empty line end the same way: the stored value stays 1.000, the edit stays
    // highlighted and the gain row stays pending.
    void a_write_without_a_proper_reply_data() {
        QTest::addColumn<bool>("empty_line"); // else: silence
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<int>("pending");
        QTest::newRow("no reply: the edit stays, pending")
            << false << "2.5" << true << int(gain_row);
        // An empty line answers nothing: it is stray, and the write stays pending as unanswered.
        QTest::newRow("an empty line is no reply") << true << "2.5" << true << int(gain_row);
    }
    void a_write_without_a_proper_reply() {
        QFETCH(bool, empty_line);
        QFETCH(QString, text);
        QFETCH(bool, highlighted);
        QFETCH(int, pending);
        edit_fixture f;
        QVERIFY(f.open());
        if (empty_line)
            f.bus.answer_empty_line("4XG2.5!");
        f.value(gain_row)->setText(QStringLiteral("2.5"));
        f.press(gain_row, 3);
        QVERIFY(f.bus.serve_command());
        QCOMPARE(f.stored(gain_row), QStringLiteral("1.000"));
        QCOMPARE(f.value(gain_row)->text(), text);
        QCOMPARE(f.colour(gain_row), highlighted ? light_red : white);
        QCOMPARE(f.dialog.pending_row, pending);
    }

    // Once the dialog is closed, a later 4I! reply goes to the core as an ordinary command reply,
    // with "\r" added. It is not taken as the write's reply, so the stored gain stays 1.000.
    void closing_ends_a_write_that_got_no_reply() {
        edit_fixture f;
        QVERIFY(f.open());
        f.value(gain_row)->setText(QStringLiteral("2.5"));
        f.press(gain_row, 3);
        QVERIFY(f.bus.serve_command()); // silence: given up
        f.dialog.close();
        // A later command from elsewhere is not taken for the write's reply.
        f.bus.answer("4I!", "414ORVA    OPTS01 1.0SN4004");
        f.bus.core().do_cmd(QStringLiteral("4I!"), 0);
        QVERIFY(f.bus.serve_command());
        QCOMPARE(f.bus.core().last_cmd_reply(), QStringLiteral("414ORVA    OPTS01 1.0SN4004\r"));
        QCOMPARE(f.stored(gain_row), QStringLiteral("1.000"));
    }

    // An empty write command makes Set send nothing and leaves no row pending. The five extra
    // turns give the bus time to show that no command arrives after the read.
    void an_option_without_a_write_command_sends_nothing() {
        edit_fixture f({make_option("STRING", "Read only", "aXS!", "")});
        QVERIFY(f.open());
        f.press(0, 3);
        QCOMPARE(f.dialog.pending_row, -1);
        f.bus.drv.run_turns(5);
        QCOMPARE(f.bus.heard, QList<QByteArray>{"4XS!"});
    }

    // Before the first showing the widths are fixed at 200, 200 and 50. After it they follow the
    // viewport. With w = max(3, viewport width - 100), column 0 gets w*2/3 and column 1 gets w/3,
    // so a 500-pixel viewport gives w = 400, then 266 and 133, while columns 2 and 3 stay at 50.
    void column_widths() {
        edit_fixture f;
        f.dialog.set_device(4); // before the first showing: the fixed widths
        QCOMPARE(f.table->columnWidth(0), 200);
        QCOMPARE(f.table->columnWidth(1), 200);
        QCOMPARE(f.table->columnWidth(2), 50);
        QVERIFY(f.open());
        QVERIFY(f.dialog.shown);
        for (const QSize size : {QSize(570, 529), QSize(900, 400), QSize(400, 300)}) {
            f.dialog.resize(size);
            const int w = qMax(3, f.table->viewport()->width() - 100);
            QCOMPARE(f.table->columnWidth(0), w * 2 / 3);
            QCOMPARE(f.table->columnWidth(1), w / 3);
            QCOMPARE(f.table->columnWidth(2), 50);
            QCOMPARE(f.table->columnWidth(3), 50);
        }
    }
};

// QTEST_MAIN creates the application object and runs every private slot of the class as a test.
QTEST_MAIN(tst_sensor_settings_dialog)
#include "tst_sensor_settings_dialog.moc"
