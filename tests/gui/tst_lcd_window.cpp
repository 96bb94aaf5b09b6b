/*
 * Exercises the data display window, a grid of up to 32 LCD panels each linked to one column of a
 * variable table, through its menus, layout, linking, alarm colours and saved settings. Each test
 * gets a fresh table from init and fills columns with set_column the way a record would. The
 * window is wrapped in panel_fixture with a fixed status text. Tests mostly call the window's
 * slots directly (on_layout_panels, on_link_menu, update_panels, tick), then inspect lcd_slots,
 * the grid and the palettes. Settings travel through XML files under the test home, written and
 * read by load, save and open_panel and checked as raw bytes.
 */
#include "column_picker_dialog.h"
#include "folders.h"
#include "lcd_window.h"
#include "sdi12_core.h"
#include "status_texts.h"
#include "test_home.h"
#include "variable_table.h"
#include <QPushButton>

#include <QColorDialog>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Tests compare the status bar against this same string to show that the window displays what its
// status source returns.
const QString status = QStringLiteral("Logging N     Stopped at 2024/05/01 10:00:00");

// Members are built in declaration order, so the test home exists before the window is constructed
// and outlives it. The window's status source returns the fixed status text on every call.
struct panel_fixture {
    explicit panel_fixture(const variable_table& variables)
        : panel{variables, [] { return status; }} {}
    test_home home;
    lcd_window panel;
};

// Reads the Active WindowText colour, which the tests treat as the digits' colour; the alarm test
// checks the Inactive group separately.
QColor digit_colour(const lcd_slot& s) {
    return s.number->palette().color(QPalette::Active, QPalette::WindowText);
}

// QStringList::value returns an empty string for a missing entry, so a shorter list such as {"10"}
// sets only the low alarm and leaves the other three levels empty.
void set_column(variable_table& variables, int column, const QString& name, const QString& units,
                double value, const QStringList& levels = {}) {
    variables.with([&](QVector<var_itm>& t) {
        var_itm& v = t[column];
        v.name = name;
        v.units = units;
        v.value = value;
        v.alarm0 = levels.value(0);
        v.alarm1 = levels.value(1);
        v.alarm2 = levels.value(2);
        v.alarm3 = levels.value(3);
    });
    // The no-value test leaves out this call and gets a panel that shows no reading.
    variables.set_value(column, value); // as a record brings it: the value and its text
}

QStringList texts_of(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

// Builds count sibling <lcd> elements with consecutive index attributes from first_index. For
// example, (2, 100) gives indices 100 and 101, which lets a test write a file with more entries
// than the window has slots.
QByteArray lcd_elements(int count, int first_index) {
    QByteArray xml;
    for (int k = 0; k < count; ++k)
        xml += " <lcd index=\"" + QByteArray::number(first_index + k) + "\"/>\n";
    return xml;
}

// Collects the link of every slot, filled or not, so a test can compare all of them before and
// after a call.
QVector<int> links_of(const lcd_window& panel) {
    QVector<int> links;
    for (const lcd_slot& s : panel.lcd_slots)
        links << s.link;
    return links;
}

} // namespace

class tst_lcd_window : public QObject {
    Q_OBJECT
    std::unique_ptr<variable_table> variables;

private Q_SLOTS:
    // Every test function has a table of its own.
    void init() { variables = std::make_unique<variable_table>(default_column_count); }

    // Checks the fixed window text, size and menu entries. Each Links entry carries its zero-based
    // slot as data, so "Panel 1" has data 0.
    void window_and_menus() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        QCOMPARE(p.windowTitle(), QStringLiteral("View Data"));
        QCOMPARE(p.size(), QSize(501, 434));
        QCOMPARE(texts_of(p.menuEdit), (QStringList{"Number of panels", "Colours", "Titles",
                                                    "Units", "Save", "Refresh"}));
        QStringList bar;
        for (const QAction* a : p.menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, (QStringList{"Edit", "Links"}));
        QCOMPARE(texts_of(p.menuColours),
                 (QStringList{"Bacckground", "Diplay", "Title ", "Units"}));
        QVERIFY(p.actionTitles->isCheckable());
        QVERIFY(!p.actionTitles->isChecked());
        QVERIFY(p.actionUnits->isCheckable());

        const QList<QAction*> links = p.menuLinks->actions();
        QCOMPARE(links.size(), 32);
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(links.at(i)->text(), QStringLiteral("Panel %1").arg(i + 1));
            QCOMPARE(links.at(i)->data().toInt(), i);
        }
    }

    // Each entry's data is a layout code with the column count in the high four bits and the row
    // count in the low four. So 34 (0x22) is 2x2 and 132 (0x84) is 8 columns of 4 rows, and each
    // label reads columns x rows.
    void number_of_panels_menu() {
        panel_fixture f{*variables};
        const QVector<QPair<QString, int>> expected = {
            {"1 (1x1)", 17},  {"2 (1x2)", 33},  {"3 (1x3)", 49},   {"4 (2x2)", 34},
            {"6 (3x2)", 50},  {"6 (2x3)", 35},  {"9 (3x3)", 51},   {"8 (4x2)", 66},
            {"8 (2x4)", 36},  {"10 (5x2)", 82}, {"10 (2x5)", 37},  {"12 (4x3)", 67},
            {"12 (3x4)", 52}, {"16 (4x4)", 68}, {"32 (8x4)", 132}, {"32 (4x8)", 72}};
        QVector<QPair<QString, int>> entries;
        for (QAction* a : f.panel.menuNumber_of_panels->actions())
            entries.append({a->text(), a->data().toInt()});
        QCOMPARE(entries, expected);

        // An entry changes the layout.
        f.panel.menuNumber_of_panels->actions().at(13)->trigger();
        // Entry 13 is "16 (4x4)", code 68, so slots 0 to 15 get widgets and slot 16, the first one
        // past the grid, gets none.
        QCOMPARE(f.panel.layout_number, QStringLiteral("68"));
        QVERIFY(f.panel.lcd_slots[15].has_widgets());
        QVERIFY(!f.panel.lcd_slots[16].has_widgets());
    }

    // Each row gives a code, how many slots must have widgets, and the grid's column count. Code 0
    // falls back to one panel. Codes beyond 8x4, such as 255 or 0x99, must give the full 32 panels
    // in 8 columns.
    void layout_places_the_panels_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::newRow("0: one panel") << 0 << 1 << 1;
        QTest::newRow("17: 1x1") << 17 << 1 << 1;
        QTest::newRow("35: 2 columns of 3 rows") << 35 << 6 << 2;
        QTest::newRow("72: 8 rows of 4") << 72 << 32 << 4;
        QTest::newRow("132: 4 rows of 8") << 132 << 32 << 8;
        QTest::newRow("hand-edited 255: 4 rows of 8") << 255 << 32 << 8;
        QTest::newRow("hand-edited 0x99: 4 rows of 8") << 0x99 << 32 << 8;
    }
    void layout_places_the_panels() {
        QFETCH(int, code);
        QFETCH(int, count);
        QFETCH(int, columns);
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(132); // start from a full grid: the relayout must clear it
        p.on_layout_panels(code);
        int placed = 0;
        // Slot i must sit at row i / columns and column i % columns. With code 35 (2 columns),
        // slot 5 lands at row 2, column 1.
        for (int i = 0; i < 32; ++i) {
            const lcd_slot& s = p.lcd_slots[size_t(i)];
            if (!s.has_widgets())
                continue;
            ++placed;
            int row = -1, column = -1, row_span = 0, column_span = 0;
            p.grid->getItemPosition(p.grid->indexOf(s.container), &row, &column, &row_span,
                                    &column_span);
            QCOMPARE(QPoint(row, column), QPoint(i / columns, i % columns));
            QCOMPARE(s.number->digitCount(), 7);
            QVERIFY(s.number->smallDecimalPoint());
        }
        // Both the slots with widgets and the grid's items are counted, which catches panels left
        // in the grid by the earlier 8x4 layout.
        QCOMPARE(placed, count);
        QCOMPARE(p.grid->count(), count);
        QVERIFY(p.lcd_slots[size_t(count - 1)].has_widgets());
        // layout_number keeps the code as given, hand-edited values included, in decimal text.
        QCOMPARE(p.layout_number, QString::number(code));
    }

    // packed is the column times 256 plus the zero-based slot. For example, 7 * 256 + 2 = 1794
    // links slot 2, the third of four, to column 7.
    void link_shows_the_column_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("packed");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("column");
        QTest::newRow("slot 3 of 4") << 34 << 7 * 256 + 2 << 2 << 7;
        QTest::newRow("slot 1") << 17 << 7 * 256 + 0 << 0 << 7;
        QTest::newRow("slot 21 of 32") << 132 << 9 * 256 + 20 << 20 << 9;
        QTest::newRow("slot 32 of 32") << 72 << 254 * 256 + 31 << 31 << 254;
    }
    void link_shows_the_column() {
        QFETCH(int, code);
        QFETCH(int, packed);
        QFETCH(int, slot);
        QFETCH(int, column);
        // The column is filled before the window is built, and linking alone must show the stored
        // name, units and value, with no update_panels call.
        set_column(*variables, column, "Level", "m", 12.5);
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(code);
        p.on_link_menu(packed);
        const lcd_slot& s = p.lcd_slots[size_t(slot)];
        QCOMPARE(s.link, column);
        QCOMPARE(s.title_label->text(), QStringLiteral("Level"));
        QCOMPARE(s.units_label->text(), QStringLiteral("m"));
        QCOMPARE(s.number->value(), 12.5);
        // Linking also refreshes the status bar from the window's status source.
        QCOMPARE(p.statusBar()->currentMessage(), status);
    }

    // A value that did not arrive: the panel says "nan" where the digits would be.
    void a_missing_value_shows_nan() {
        // set_column passes the NaN through set_value, as a record carrying no reading would.
        set_column(*variables, 5, "Temp", "C", std::numeric_limits<double>::quiet_NaN());
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(17);
        p.on_link_menu(5 * 256 + 0);
        lcd_number* number = p.lcd_slots[0].number;
        QVERIFY(number->shows_missing());
        QVERIFY(!number->grab().isNull()); // drawn without digits
        // The same column now gets a real value. update_panels must bring it to the panel, which
        // then drops the missing look and shows 21.5.
        set_column(*variables, 5, "Temp", "C", 21.5);
        p.update_panels();
        QVERIFY(!number->shows_missing());
        QCOMPARE(number->value(), 21.5);
    }

    // Before its first value a column holds 0, which is no reading: the panel shows its
    // no-value look, never an alarm colour, though 0 is below the alarm level.
    void no_value_before_the_first_one() {
        // Only the name and the alarm level are written, through with() and not set_value. The
        // column therefore keeps its initial 0 and no value has arrived.
        variables->with([](QVector<var_itm>& t) {
            t[10].name = QStringLiteral("Level");
            t[10].alarm0 = QStringLiteral("10");
        });
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(17);
        // A distinct LCD colour lets the check below tell the plain colour apart from red, which
        // is both the alarm colour and the default.
        p.on_lcd_colour_changed(QColor(0, 160, 0));
        p.on_link_menu(10 * 256);
        p.update_panels();
        QVERIFY(p.lcd_slots[0].number->shows_missing());
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(0, 160, 0));
        // 5 is below the alarm level 10, so once it arrives the digits must turn red.
        variables->set_value(10, 5);
        p.update_panels();
        QVERIFY(!p.lcd_slots[0].number->shows_missing());
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(255, 0, 0));
    }

    // Builds the window from the core itself, so the status line must match status_text for that
    // core instead of a test lambda.
    void status_line_is_the_cores_logging_status() {
        test_home home;
        sdi12_core core{*variables}; // not started: its status text needs no worker
        lcd_window p(core);
        p.update_panels();
        QCOMPARE(p.statusBar()->currentMessage(), status_text(core, status_kind::status_line));
        // A core that never started must report its logging flag as N at the start of the line.
        QVERIFY(p.statusBar()->currentMessage().startsWith(QStringLiteral("Logging N")));
    }

    // Code 132 gives slots 0 to 31, so slot 40 in 9 * 256 + 40 lies past them and no link may
    // change.
    void link_to_a_slot_beyond_the_window_is_ignored() {
        panel_fixture f{*variables};
        f.panel.on_layout_panels(132);
        const QVector<int> before = links_of(f.panel);
        f.panel.on_link_menu(9 * 256 + 40);
        QCOMPARE(links_of(f.panel), before);
    }

    // status_reads counts calls to the status source, to measure how many refreshes one choice
    // from the select dialog causes.
    void link_through_the_select_dialog() {
        set_column(*variables, 5, "Temp", "C", -3.25);
        test_home home;
        int status_reads = 0;
        lcd_window p(*variables, [&status_reads] {
            ++status_reads;
            return status;
        });
        // Code 34 gives four slots; slot 0 is linked to column 12 through the menu before the
        // dialog opens.
        p.on_layout_panels(34);
        p.on_link_menu(12 * 256 + 0);
        // on_link_menu_stage1 opens the column picker for slot 2, which the dialog keeps as its
        // tag.
        p.on_link_menu_stage1(2);
        p.on_link_menu_stage1(2); // opened twice: the choice still arrives once
        column_picker_dialog* dialog = p.select_dialog;
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->mode, 1);
        QCOMPARE(int(dialog->tag), 2);
        // Slots 1..4 have widgets: slot 1 links 12, the others the default 0.
        QCOMPARE(dialog->marked, (QVector<int>{12, 0, 0, 0}));
        // The table row for column 12 is checked, matching slot 0's link.
        QCOMPARE(dialog->tableWidget->item(12, 0)->checkState(), Qt::Checked);

        // Reset here so only the reads caused by the click below are counted.
        status_reads = 0;
        // The button in table row 5 picks column 5 for the dialog's tag, slot 2.
        qobject_cast<QPushButton*>(dialog->tableWidget->cellWidget(5, 4))->click();
        QVERIFY(dialog->isHidden());
        QCOMPARE(p.lcd_slots[2].link, 5);
        QCOMPARE(p.lcd_slots[2].title_label->text(), QStringLiteral("Temp"));
        QCOMPARE(p.lcd_slots[2].number->value(), -3.25);
        QCOMPARE(status_reads, 1); // one delivery, one refresh
    }

    // Levels are strings, and an empty one means no level. A value exactly on a level counts as
    // inside, as the equal row shows. When both an alarm and an alert apply, red wins: 5 is below
    // both 10 and 20 and shows red.
    void digits_coloured_by_the_alarm_test_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("levels"); // alarm low, alarm high, alert low, alert high
        QTest::addColumn<QColor>("colour");
        const QColor lcd(0, 160, 0);
        const QColor red(255, 0, 0);
        const QColor yellow(255, 255, 0);
        QTest::newRow("below alarm low") << 9.5 << QStringList{"10"} << red;
        QTest::newRow("above alarm high") << 31.0 << QStringList{"", "30"} << red;
        QTest::newRow("below alert low") << 15.0 << QStringList{"10", "", "20"} << yellow;
        QTest::newRow("above alert high") << 26.0 << QStringList{"", "30", "", "25"} << yellow;
        QTest::newRow("alarm before alert") << 5.0 << QStringList{"10", "", "20"} << red;
        QTest::newRow("inside the levels") << 22.0 << QStringList{"10", "30", "20", "25"} << lcd;
        QTest::newRow("equal to a level") << 10.0 << QStringList{"10"} << lcd;
        QTest::newRow("no levels") << -1e6 << QStringList{} << lcd;
    }
    void digits_coloured_by_the_alarm_test() {
        QFETCH(double, value);
        QFETCH(QStringList, levels);
        QFETCH(QColor, colour);
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        // Code 33 gives two slots. Slot 0 keeps link 0, a column with no levels, as a control.
        p.on_layout_panels(33);
        p.on_lcd_colour_changed(QColor(0, 160, 0));
        // Slot 1 is linked before its levels and value are written, so update_panels must be what
        // applies them.
        p.on_link_menu(10 * 256 + 1);
        set_column(*variables, 10, "Level", "m", value, levels);
        p.update_panels();
        QCOMPARE(digit_colour(p.lcd_slots[1]), colour);
        // The Inactive group must carry the same colour, so the digits look the same when the
        // window is not active.
        QCOMPARE(p.lcd_slots[1].number->palette().color(QPalette::Inactive, QPalette::WindowText),
                 colour);
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(0, 160, 0)); // slot 1: column 0, no levels
    }

    // A new LCD colour must not replace the red of a slot in alarm. The slot takes the new colour
    // at the next update that finds its value back inside the levels, here 15 against a low alarm
    // of 10.
    void alarm_colour_outlasts_a_new_lcd_colour_until_the_value_is_back() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(17);
        p.on_link_menu(10 * 256);
        set_column(*variables, 10, "Level", "m", 5, {"10"});
        p.update_panels();
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(255, 0, 0));
        p.on_lcd_colour_changed(QColor(0, 0, 255));
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(255, 0, 0));
        set_column(*variables, 10, "Level", "m", 15, {"10"});
        p.update_panels();
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(0, 0, 255));
    }

    // Number 33 gives two slots. The file links slot 0 to column 4 and slot 1 to index 300, which
    // the test expects to leave slot 1 with the placeholder title, units and 123.45.
    void slot_linked_to_no_column_keeps_its_texts() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        f.home.write("Config/lcd1.xml", "<main><config number=\"33\" show_titles=\"1\" "
                                        "show_units=\"1\"/><lcd index=\"4\"/><lcd "
                                        "index=\"300\"/></main>");
        set_column(*variables, 4, "Rain", "mm", 1.5, {"10"}); // in alarm
        p.load(f.home.file("Config/lcd1.xml"));
        p.show();
        p.update_panels();
        QCOMPARE(p.lcd_slots[0].title_label->text(), QStringLiteral("Rain"));
        QCOMPARE(p.lcd_slots[1].title_label->text(), QStringLiteral("Title"));
        QCOMPARE(p.lcd_slots[1].units_label->text(), QStringLiteral("units"));
        QCOMPARE(p.lcd_slots[1].number->value(), 123.45);
        QCOMPARE(digit_colour(p.lcd_slots[1]), QColor(255, 0, 0)); // the default LCD colour
        p.on_lcd_colour_changed(QColor(0, 0, 255));
        QCOMPARE(digit_colour(p.lcd_slots[1]), QColor(0, 0, 255));
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(255, 0, 0)); // still the alarm
    }

    void empty_title_and_units_show_a_point() {
        set_column(*variables, 12, "", "", 3);
        panel_fixture f{*variables};
        f.panel.on_layout_panels(17);
        f.panel.on_link_menu(12 * 256);
        QCOMPARE(f.panel.lcd_slots[0].title_label->text(), QStringLiteral("."));
        QCOMPARE(f.panel.lcd_slots[0].units_label->text(), QStringLiteral("."));
    }

    // One row toggles Titles and the other Units. Only the toggled labels may hide, and save must
    // write the matching attribute as 0, then drop it once the labels are shown again.
    void show_and_hide_labels_data() {
        QTest::addColumn<bool>("titles"); // toggling Titles (else Units)
        QTest::newRow("Titles") << true;
        QTest::newRow("Units") << false;
    }
    void show_and_hide_labels() {
        QFETCH(bool, titles);
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.load(f.home.file("Config/lcd3.xml"));
        p.on_layout_panels(34);
        QAction* action = titles ? p.actionTitles : p.actionUnits;
        const char* attribute = titles ? "show_titles=\"0\"" : "show_units=\"0\"";
        // Both lambdas choose labels by the same row flag, so the loops below read the same for
        // both rows.
        auto toggled = [&](const lcd_slot& s) { return titles ? s.title_label : s.units_label; };
        auto other = [&](const lcd_slot& s) { return titles ? s.units_label : s.title_label; };

        action->trigger();
        QVERIFY(!action->isChecked());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(toggled(p.lcd_slots[size_t(i)])->isHidden());
            QVERIFY(!other(p.lcd_slots[size_t(i)])->isHidden());
        }
        // save is expected to return 0, and the file must then hold the attribute set to 0.
        QCOMPARE(p.save(), 0);
        QVERIFY(f.home.read("Config/lcd3.xml").contains(attribute));

        action->trigger();
        QVERIFY(action->isChecked());
        for (int i = 0; i < 4; ++i)
            QVERIFY(!toggled(p.lcd_slots[size_t(i)])->isHidden());
        QCOMPARE(p.save(), 0);
        QVERIFY(!f.home.read("Config/lcd3.xml").contains(attribute));
    }

    // The file lists 40 panels with columns 100 to 139. Only the first 32 fit the slots, and a
    // second load must replace the links rather than shift or add to them.
    void loading_twice_gives_the_same_links() {
        panel_fixture f{*variables};
        f.home.write("Config/lcd1.xml",
                     "<!DOCTYPE Config>\n<main>\n" + lcd_elements(40, 100) + "</main>\n");
        QVector<int> expected;
        for (int i = 0; i < 32; ++i)
            expected << 100 + i;
        f.panel.load(f.home.file("Config/lcd1.xml"));
        QCOMPARE(links_of(f.panel), expected);
        f.panel.load(f.home.file("Config/lcd1.xml"));
        QCOMPARE(links_of(f.panel), expected);
    }

    // A file with layout and config elements but no colours element leaves the four defaults: red
    // digits, a pale background, and black titles and units.
    void file_without_colours_keeps_the_defaults() {
        panel_fixture f{*variables};
        f.home.write("Config/lcd1.xml", "<main><layout x=\"1\" y=\"2\" w=\"300\" h=\"200\"/>"
                                        "<config number=\"34\"/></main>");
        f.panel.load(f.home.file("Config/lcd1.xml"));
        QCOMPARE(f.panel.lcd_colour, QColor(255, 0, 0));
        QCOMPARE(f.panel.bg_colour, QColor(220, 220, 255));
        QCOMPARE(f.panel.ti_colour, QColor(0, 0, 0));
        QCOMPARE(f.panel.un_colour, QColor(0, 0, 0));
        QCOMPARE(f.panel.layout_number, QStringLiteral("34"));
    }

    // Writes a layout, one link, a background colour and the units flag through one window. A
    // second window, built with an empty status source, then reads them back.
    void settings_round_trip_through_the_window() {
        panel_fixture f{*variables};
        const QString path = f.home.file("Config/lcd2.xml");
        f.panel.load(path); // no file yet: the defaults stay
        f.panel.on_layout_panels(72);
        // 33 * 256 + 30 links slot 30, the second to last of the 32 slots code 72 gives, to column
        // 33.
        f.panel.on_link_menu(33 * 256 + 30);
        f.panel.on_bg_colour_changed(QColor(10, 20, 30));
        f.panel.actionUnits->trigger();
        QCOMPARE(f.panel.save(), 0);

        lcd_window again(*variables, [] { return QString(); });
        again.load(path);
        QCOMPARE(again.layout_number, QStringLiteral("72"));
        QCOMPARE(again.lcd_slots[30].link, 33);
        QCOMPARE(again.bg_colour, QColor(10, 20, 30));
        QVERIFY(!again.show_units);
        QVERIFY(again.show_titles);
    }

    // The file sets geometry, two colours, and four slots with titles shown and units hidden, and
    // links slots 0 and 1 to columns 6 and 999.
    void showing_applies_the_stored_settings() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        set_column(*variables, 6, "Depth", "m", 2.5);
        f.home.write("Config/lcd4.xml",
                     "<main><layout x=\"30\" y=\"40\" w=\"320\" h=\"240\"/>"
                     "<colours bg=\"#102030\" ti=\"#0000ff\"/><config number=\"34\" "
                     "show_titles=\"1\" show_units=\"0\"/><lcd index=\"6\"/><lcd index=\"999\"/>"
                     "</main>");
        // open_panel must load, show, start the tick timer and apply geometry and colours. The
        // slots keep their placeholder texts until the first tick.
        p.open_panel(f.home.file("Config/lcd4.xml"));
        QVERIFY(p.isVisible());
        QVERIFY(p.tick_timer.isActive());
        QCOMPARE(p.size(), QSize(320, 240));
        QCOMPARE(p.pos(), QPoint(30, 40));
        QVERIFY(p.lcd_slots[3].has_widgets());
        QVERIFY(!p.lcd_slots[4].has_widgets());
        QCOMPARE(p.lcd_slots[0].title_label->text(), QStringLiteral("Title"));
        QCOMPARE(p.lcd_slots[0].number->value(), 123.45);
        QVERIFY(p.lcd_slots[0].units_label->isHidden());
        QCOMPARE(p.lcd_slots[0].title_label->palette().color(QPalette::WindowText),
                 QColor(0, 0, 255));
        QCOMPARE(p.palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
        // applied stays false until a tick has put the table's values in.
        QVERIFY(!p.applied);

        // The first tick puts the values in; later ones leave the panel alone.
        p.tick();
        QVERIFY(p.applied);
        QCOMPARE(p.lcd_slots[0].title_label->text(), QStringLiteral("Depth"));
        QCOMPARE(p.lcd_slots[0].number->value(), 2.5);
        QCOMPARE(p.lcd_slots[1].title_label->text(), QStringLiteral("Title")); // column 999
        QCOMPARE(p.statusBar()->currentMessage(), status);
        // The column changes to 3.5, but with applied already set the next tick must keep 2.5.
        set_column(*variables, 6, "Depth", "m", 3.5);
        p.tick();
        QCOMPARE(p.lcd_slots[0].number->value(), 2.5);

        // Closing saves the window as it is now.
        p.resize(410, 300);
        // Closing a shown window must stop the timer and save the current size, keeping the
        // position and the units flag from the file.
        p.close();
        QVERIFY(!p.tick_timer.isActive());
        const QByteArray saved = f.home.read("Config/lcd4.xml");
        QVERIFY(saved.contains("w=\"410\""));
        QVERIFY(saved.contains("h=\"300\""));
        QVERIFY(saved.contains("x=\"30\""));
        QVERIFY(saved.contains("show_units=\"0\""));
    }

    // A second open_panel on an open window must reload the file, which now says 68 (4x4) with
    // titles hidden, and keep the timer running.
    void opening_an_open_window_shows_what_was_loaded() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        const QString path = f.home.file("Config/lcd1.xml");
        f.home.write("Config/lcd1.xml", "<main><config number=\"34\" show_titles=\"1\" "
                                        "show_units=\"1\"/></main>");
        p.open_panel(path);
        QVERIFY(p.lcd_slots[3].has_widgets());
        f.home.write("Config/lcd1.xml", "<main><config number=\"68\" show_titles=\"0\" "
                                        "show_units=\"1\"/></main>");
        p.open_panel(path);
        QVERIFY(p.lcd_slots[15].has_widgets());
        QVERIFY(p.lcd_slots[15].title_label->isHidden());
        QVERIFY(p.tick_timer.isActive());
    }

    // The window was loaded but never shown, so closing it must write no settings file.
    void a_hidden_window_does_not_save_on_close() {
        panel_fixture f{*variables};
        f.panel.load(f.home.file("Config/lcd1.xml"));
        f.panel.close();
        QVERIFY(!QFile::exists(f.home.file("Config/lcd1.xml")));
    }

    // Entry 1 of the colours menu must open a non-modal colour dialog preset to the current LCD
    // colour, red by default. Triggering it again while it is open must leave it usable, and
    // accepting applies the chosen colour to the window and the digits.
    void colour_menu_opens_its_dialog() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(17);
        p.menuColours->actions().at(1)->trigger(); // "Diplay": the LCD colour
        QVERIFY(p.lcd_colour_dialog->isVisible());
        QVERIFY(!p.lcd_colour_dialog->isModal());
        QCOMPARE(p.lcd_colour_dialog->currentColor(), QColor(255, 0, 0));
        p.menuColours->actions().at(1)->trigger(); // opened again
        p.lcd_colour_dialog->setCurrentColor(QColor(0, 0, 200));
        p.lcd_colour_dialog->accept();
        QCOMPARE(p.lcd_colour, QColor(0, 0, 200));
        QCOMPARE(digit_colour(p.lcd_slots[0]), QColor(0, 0, 200));
    }

    // The title font's pixel size must grow with the window. processEvents delivers each resize
    // before the tick that follows it.
    void label_fonts_follow_the_panel_size() {
        panel_fixture f{*variables};
        lcd_window& p = f.panel;
        p.on_layout_panels(17);
        p.show();
        p.resize(300, 300);
        QCoreApplication::processEvents();
        p.tick();
        const int small = p.lcd_slots[0].title_label->font().pixelSize();
        p.resize(1200, 1200);
        QCoreApplication::processEvents();
        // Clearing applied lets the next tick apply the panel again, since ticks after the first
        // leave it alone.
        p.applied = false;
        p.tick();
        const int large = p.lcd_slots[0].title_label->font().pixelSize();
        QVERIFY2(large > small, qPrintable(QStringLiteral("%1 -> %2").arg(small).arg(large)));
        // Units labels must use the same pixel size as titles.
        QCOMPARE(p.lcd_slots[0].units_label->font().pixelSize(), large);
    }
};

QTEST_MAIN(tst_lcd_window)
#include "tst_lcd_window.moc"
