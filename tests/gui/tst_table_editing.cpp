// Editing the variable tables, the clipboard operations, and the alarm test.

#include "cell_typing.h"
#include "console_window.h"
#include "main_window.h"
#include "message_box_answers.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using cell_list = QList<QPair<int, int>>; // (row, column)

namespace {

// Test fixture for the table tests: a test home holding the config, a variable table, a core built
// on it and a main window on that core. Members are built in declaration order, so variables
// exists before core takes it, and the window is built last and destroyed first.
struct editing_rig {
    test_home home;
    variable_table variables;
    sdi12_core core{variables};
    std::unique_ptr<MainWindow> window;
    QTableWidget* table = nullptr;

    editing_rig() {
        // The config is written before the window is built, so the window finds it on its first
        // tick; varlist.xml is not written, which is why tests can start by checking that file is
        // empty.
        home.write(QStringLiteral("Config/config.xml"), "<main><config CommMode=\"2\"/></main>");
        window = std::make_unique<MainWindow>(core);
        // One tick before the table pointer is taken and cells are read; the tests read filled
        // cells straight after construction.
        window->main_tick();
        table = window->ui.columnTable;
        // Later tests rely on starting from this tab: copy_of_nothing_and_off_the_tab shows that
        // with tab 0 current, a copy leaves the clipboard alone, so the rig starts on tab 1.
        window->ui.tabWidget->setCurrentIndex(1);
    }
    // Closing without asking keeps a save prompt from blocking teardown when a test leaves unsaved
    // edits.
    ~editing_rig() { window->close_without_asking(); }

    // Keys reach the window's shortcuts only while it is the active window.
    void show_active() {
        window->show();
        window->activateWindow();
        // QTRY_COMPARE polls until the window is active or the default timeout fails the test.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window.get()));
    }
    // Goes through the cell editor as a user would, unlike type(), which sets the item text
    // directly; tests use this path where the modified flag, shortcuts or undo matter.
    void type_in_editor(QTableWidget* t, int row, int column, const QString& text) {
        type_in_cell_editor(*window, t, row, column, text);
    }

    // Clears first, so only the listed cells end up selected; each listed item must exist, as a
    // missing one is dereferenced as null.
    void select(std::initializer_list<QPair<int, int>> cells) {
        table->clearSelection();
        for (const auto& c : cells)
            table->item(c.first, c.second)->setSelected(true);
    }
    // Sets the text straight on the item with no editor; name_and_unit_edits_are_saved_at_once
    // shows the window still reacts to such a change.
    void type(QTableWidget* t, int row, int column, const QString& text) {
        t->item(row, column)->setText(text);
    }
    QString text(int row, int column) const {
        return table->item(row, column) ? table->item(row, column)->text()
                                        : QStringLiteral("<none>");
    }
    QByteArray varlist_file() const { return home.read(QStringLiteral("Config/varlist.xml")); }
    // Returns a copy taken while the lock is held, so callers read it after the lock is released.
    var_itm column(int i) const { return variables.lock()->at(i); }
    // The four fields the undo test can change: name and units through the column table, formula
    // and the first alarm level through the other two tables.
    QStringList typed_fields(int i) const {
        const var_itm v = column(i);
        return {v.name, v.units, v.formula, v.alarm0};
    }
};

// Passed as int in the data rows of undo_takes_back_the_last_edit and switched on there.
enum edit_kind { typed_name, typed_formula, typed_level, pasted, cut, cleared };

} // namespace

class tst_table_editing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows map to variables and columns 2 and 3 to name and units; each edit must update the
    // variable and write varlist.xml at once, with no save call.
    void name_and_unit_edits_are_saved_at_once() {
        editing_rig rig;
        // The rig writes only config.xml, so an empty read proves nothing was saved yet.
        QVERIFY(rig.varlist_file().isEmpty());
        rig.type(rig.table, 5, 2, QStringLiteral("Level"));
        QCOMPARE(rig.column(5).name, QStringLiteral("Level"));
        QVERIFY(rig.varlist_file().contains("name=\"Level\""));
        rig.type(rig.table, 5, 3, QStringLiteral("m"));
        QCOMPARE(rig.column(5).units, QStringLiteral("m"));
        QVERIFY(rig.varlist_file().contains("units=\"m\""));

        // The Variable column is not stored, but the list is still written.
        QFile::remove(rig.home.file(QStringLiteral("Config/varlist.xml")));
        rig.type(rig.table, 6, 1, QStringLiteral("not kept"));
        QCOMPARE(rig.column(6).title, QString());
        QVERIFY(!rig.varlist_file().isEmpty());
    }

    // Formula and alarm-level edits reach the variable table at once but must not write
    // varlist.xml until save() is called.
    void formula_and_level_edits_wait_for_save() {
        editing_rig rig;
        rig.type(rig.window->ui.formulaTable, 8, 3, QStringLiteral("=D*2"));
        rig.type(rig.window->ui.alarmTable, 8, 1, QStringLiteral("1"));
        rig.type(rig.window->ui.alarmTable, 8, 2, QStringLiteral("2"));
        rig.type(rig.window->ui.alarmTable, 8, 3, QStringLiteral("3"));
        rig.type(rig.window->ui.alarmTable, 8, 4, QStringLiteral("4"));
        const var_itm v = rig.column(8);
        QCOMPARE(v.formula, QStringLiteral("=D*2"));
        QCOMPARE(QStringList({v.alarm0, v.alarm1, v.alarm2, v.alarm3}),
                 QStringList({"1", "2", "3", "4"}));
        QVERIFY(rig.varlist_file().isEmpty());
        rig.window->save();
        QVERIFY(rig.varlist_file().contains("formula=\"=D*2\""));
        // The config.xml the rig wrote must still exist after save().
        QVERIFY(QFileInfo::exists(rig.home.file(QStringLiteral("Config/config.xml"))));
    }

    // A name is saved as it is typed, but only the name: the formula typed before it stays
    // unsaved, so Discard at closing leaves the file with the formula last saved.
    void discard_after_a_name_edit_keeps_the_saved_formula() {
        editing_rig rig;
        rig.show_active();
        MainWindow& w = *rig.window;
        rig.type_in_editor(w.ui.formulaTable, 8, 3, QStringLiteral("=D"));
        // Triggering the Save action writes "=D" and must clear the window's modified flag.
        w.ui.actionSave->trigger();
        QVERIFY(rig.varlist_file().contains("formula=\"=D\""));
        QVERIFY(!w.isWindowModified());

        rig.type_in_editor(w.ui.formulaTable, 8, 3, QStringLiteral("=E*2"));
        rig.type_in_editor(w.ui.alarmTable, 8, 1, QStringLiteral("7"));
        QVERIFY(w.isWindowModified());
        // This name edit writes the file at once, and the file must hold only the saved formula
        // "=D", not the unsaved "=E*2" or level "7".
        rig.type_in_editor(rig.table, 5, 2, QStringLiteral("Level"));
        rig.type_in_editor(rig.table, 5, 3, QStringLiteral("m"));
        QVERIFY(rig.varlist_file().contains("name=\"Level\""));
        QVERIFY(rig.varlist_file().contains("units=\"m\""));
        QVERIFY(rig.varlist_file().contains("formula=\"=D\""));
        QVERIFY(!rig.varlist_file().contains("=E*2"));
        QVERIFY(!rig.varlist_file().contains("alarm0=\"7\""));
        QVERIFY(w.isWindowModified()); // the formula and the level are still unsaved

        {
            // The answer object lives only in this block, so it answers the one prompt at closing
            // and is gone before the window is rebuilt.
            message_box_answers boxes({QMessageBox::Discard});
            QVERIFY(w.close());
            QCOMPARE(boxes.answered(), 1);
        }
        // The next start finds what was saved: the old formula, the new name.
        variable_table variables;
        sdi12_core core{variables};
        MainWindow again(core);
        again.main_tick();
        QCOMPARE(again.ui.formulaTable->item(8, 3)->text(), QStringLiteral("=D"));
        // The level "7" was never saved, so the cell comes back empty.
        QCOMPARE(again.ui.alarmTable->item(8, 1)->text(), QString());
        QCOMPARE(again.ui.columnTable->item(5, 2)->text(), QStringLiteral("Level"));
        QVERIFY(!again.isWindowModified());
        again.close_without_asking();
    }

    // A typed formula is checked at once: a red cell with the reason as its tooltip, and a
    // console line; a good one typed over it clears the mark.
    void formula_checked_when_entered_data() {
        // Each row names a substring expected in the tooltip; the column letter in the console
        // line comes from the row, row 9 being column J.
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("problem"); // empty: none
        QTest::newRow("good") << "=D*2"
                              << "";
        QTest::newRow("operator for a value") << "=D*+(Z"
                                              << "missing before \"+\"";
        QTest::newRow("no equals sign") << "D+1"
                                        << "begins with \"=\"";
        QTest::newRow("no such column") << "=IV+1"
                                        << "no column IV";
    }
    void formula_checked_when_entered() {
        QFETCH(QString, formula);
        QFETCH(QString, problem);
        editing_rig rig;
        rig.show_active();
        MainWindow& w = *rig.window;
        QTableWidget* formulas = w.ui.formulaTable;
        // The unmarked background is recorded first, so a good formula can be compared against it.
        const QColor plain = formulas->item(9, 3)->background().color();
        rig.type_in_editor(formulas, 9, 3, formula);
        // A faulty formula is still stored, so the user can correct it rather than retype it.
        QCOMPARE(rig.column(9).formula, formula); // kept as typed, to be corrected
        QTableWidgetItem* cell = formulas->item(9, 3);
        if (problem.isEmpty()) {
            QCOMPARE(cell->toolTip(), QString());
            QCOMPARE(cell->background().color(), plain);
            return;
        }
        QVERIFY2(cell->toolTip().contains(problem), qPrintable(cell->toolTip()));
        // Only a red tint is required: full red with green below 220, not one exact colour.
        QCOMPARE(cell->background().color().red(), 255);
        QVERIFY(cell->background().color().green() < 220);
        // The console line may appear late, so the check polls for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.console->textEdit->toPlainText().contains(
                                     QStringLiteral("Formula of column J \"%1\"").arg(formula)),
                                 30000);

        // The same item pointer is checked again, so the mark must be cleared on the existing item
        // and not by replacing it.
        rig.type_in_editor(formulas, 9, 3, QStringLiteral("=D+1"));
        QCOMPARE(cell->toolTip(), QString());
        QCOMPARE(cell->background().color(), plain);
    }

    // Alarm levels: a decimal comma is a decimal point; anything else that is not a number is
    // refused with a message, and the old level stays.
    void levels_checked_when_entered_data() {
        // Accepted input is stored trimmed with the comma turned into a point, so " -0,25 "
        // becomes "-0.25"; refused rows keep "13", the value set before.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a number") << "1.5"
                                  << "1.5" << false;
        QTest::newRow("decimal comma") << "1,5"
                                       << "1.5" << false;
        QTest::newRow("negative, blanks") << " -0,25 "
                                          << "-0.25" << false;
        QTest::newRow("text") << "high"
                              << "13" << true;
        QTest::newRow("two commas") << "1,000,5"
                                    << "13" << true;
        QTest::newRow("comma and point") << "1.000,5"
                                         << "13" << true;
        QTest::newRow("unit typed with it") << "15 m"
                                            << "13" << true;
    }
    void levels_checked_when_entered() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, refused);
        editing_rig rig;
        rig.show_active();
        MainWindow& w = *rig.window;
        // A known old value is set first, because the refusal message must name the value that
        // stays.
        rig.type_in_editor(w.ui.alarmTable, 6, 2, QStringLiteral("13"));
        QCOMPARE(rig.column(6).alarm1, QStringLiteral("13"));
        // Answers any box with Ok; accepted inputs must raise none, so the count is 0 for them.
        message_box_answers boxes({QMessageBox::Ok});
        rig.type_in_editor(w.ui.alarmTable, 6, 2, typed);
        QCOMPARE(boxes.answered(), refused ? 1 : 0);
        if (refused)
            QVERIFY2(
                boxes.texts.first().contains(QStringLiteral("\"%1\" is not a number").arg(typed)) &&
                    boxes.texts.first().contains(QLatin1String("stays \"13\"")),
                qPrintable(boxes.texts.first()));
        QCOMPARE(rig.column(6).alarm1, kept);
        // The cell text is checked too, so a refused entry must also be put back in the table, not
        // only in the variable.
        QCOMPARE(w.ui.alarmTable->item(6, 2)->text(), kept);
    }

    // There are 255 variables, rows 0 to 254, so rows 255 and 256 hold none; filling them must
    // neither add variables nor write the file. Column 0 is skipped.
    void edits_in_rows_without_a_variable_change_nothing() {
        editing_rig rig;
        QTableWidget* tables[] = {rig.table, rig.window->ui.formulaTable,
                                  rig.window->ui.alarmTable};
        for (QTableWidget* t : tables) {
            for (int row : {255, 256}) {
                for (int c = 1; c < t->columnCount(); ++c)
                    t->setItem(row, c, new QTableWidgetItem(QStringLiteral("typed")));
            }
        }
        QCOMPARE(rig.variables.lock()->size(), 255);
        QVERIFY(rig.varlist_file().isEmpty());
    }

    // Copy covers the bounding rectangle of the selection: tabs between columns, CR LF between
    // rows, no final line end. The pair (2,2),(3,3) spans two by two, so unselected corners copy
    // as empty: "n2\t" then "\tu3".
    void copy_gives_the_selection_rectangle_data() {
        QTest::addColumn<cell_list>("cells");
        QTest::addColumn<QString>("clipboard");
        using cells = cell_list;
        QTest::newRow("one cell") << cells{{3, 2}} << "n3";
        QTest::newRow("diagonal pair") << cells{{2, 2}, {3, 3}} << "n2\t\r\n\tu3";
        // Column 0 holds the letter (row 4 is E) and column 1 is empty here, which gives the two
        // tabs in a row.
        QTest::newRow("a row") << cells{{4, 0}, {4, 1}, {4, 2}, {4, 3}} << "E\t\tn4\tu4";
        QTest::newRow("beyond row 100") << cells{{120, 2}, {121, 2}} << "n120\r\nn121";
    }
    void copy_gives_the_selection_rectangle() {
        QFETCH(cell_list, cells);
        QFETCH(QString, clipboard);
        editing_rig rig;
        // Names and units n2/u2 to n199/u199 give each copied cell a value that shows its row;
        // setup_column_table(0) then refills the table from them.
        rig.variables.with([](QVector<var_itm>& t) {
            for (int i = 2; i < 200; ++i) {
                t[i].name = QStringLiteral("n%1").arg(i);
                t[i].units = QStringLiteral("u%1").arg(i);
            }
        });
        rig.window->setup_column_table(0);
        rig.table->clearSelection();
        for (const auto& c : cells)
            rig.table->item(c.first, c.second)->setSelected(true);
        rig.window->copy_cells();
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    }

    // An empty selection puts empty text on the clipboard, replacing "before"; with tab 0 current
    // the copy does nothing, so "kept" stays.
    void copy_of_nothing_and_off_the_tab() {
        editing_rig rig;
        QApplication::clipboard()->setText(QStringLiteral("before"));
        rig.table->clearSelection();
        rig.window->copy_cells();
        QCOMPARE(QApplication::clipboard()->text(), QString());
        rig.select({{3, 0}});
        rig.window->ui.tabWidget->setCurrentIndex(0);
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        rig.window->copy_cells();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    // rows and columns are the last index, not a count: two by two gives 1 and 1, seven cells give
    // 6. One final line end is dropped, so "x\r\n" is one row while "x\n\n" keeps an empty second
    // row; text starting with a tab is not split.
    void paste_grid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("grid");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        using g = QList<QStringList>;
        QTest::newRow("single") << "x" << g{{"x"}} << 0 << 0;
        QTest::newRow("single with the line end of a spreadsheet") << "x\r\n" << g{{"x"}} << 0 << 0;
        QTest::newRow("two by two") << "a\tb\nc\td" << g{{"a", "b"}, {"c", "d"}} << 1 << 1;
        QTest::newRow("CR LF rows") << "a\tb\r\nc\td\r\n" << g{{"a", "b"}, {"c", "d"}} << 1 << 1;
        QTest::newRow("an empty last row is kept") << "x\n\n" << g{{"x"}, {""}} << 1 << 0;
        QTest::newRow("three columns") << "a\tb\tc" << g{{"a", "b", "c"}} << 0 << 2;
        QTest::newRow("leading tab does not count") << "\tb" << g{{"\tb"}} << 0 << 0;
        QTest::newRow("more than five cells")
            << "1\t2\t3\t4\t5\t6\t7" << g{{"1", "2", "3", "4", "5", "6", "7"}} << 0 << 6;
    }
    void paste_grid() {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, grid);
        QFETCH(int, rows);
        QFETCH(int, columns);
        int r = 0, c = 0;
        // A static function: it returns the rows of cells and writes the last row and column index
        // through the two pointers.
        const QVector<QStringList> got = MainWindow::paste_grid(text, &r, &c);
        QCOMPARE(got.toList(), grid);
        QCOMPARE(r, rows);
        QCOMPARE(c, columns);
    }

    // The block goes right and down from the anchor (10,2): "Flow" and "l/s" into row 10, "Head"
    // and "m" into row 11.
    void paste_places_the_block_at_the_anchor() {
        editing_rig rig;
        rig.select({{10, 2}});
        QApplication::clipboard()->setText(QStringLiteral("Flow\tl/s\nHead\tm"));
        rig.window->paste_cells();
        QCOMPARE(rig.text(10, 2), QStringLiteral("Flow"));
        QCOMPARE(rig.text(10, 3), QStringLiteral("l/s"));
        QCOMPARE(rig.text(11, 2), QStringLiteral("Head"));
        QCOMPARE(rig.text(11, 3), QStringLiteral("m"));
        QCOMPARE(rig.column(11).units, QStringLiteral("m"));
        QVERIFY(rig.varlist_file().contains("name=\"Head\"")); // saved once, at the end
    }

    void paste_of_one_value_sets_that_cell_only_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("a value") << "Flow";
        QTest::newRow("a spreadsheet cell, with its line end") << "Flow\r\n";
    }
    // One value, even with a spreadsheet's CR LF, must change only the anchor cell; the neighbours
    // were set to "old" so a spread-out paste would show.
    void paste_of_one_value_sets_that_cell_only() {
        QFETCH(QString, clipboard);
        editing_rig rig;
        for (auto c : {QPair<int, int>{10, 3}, {11, 2}, {11, 3}})
            rig.type(rig.table, c.first, c.second, QStringLiteral("old"));
        rig.select({{10, 2}});
        QApplication::clipboard()->setText(clipboard);
        rig.window->ui.actionPaste->trigger();
        QCOMPARE(rig.text(10, 2), QStringLiteral("Flow"));
        QCOMPARE(rig.text(10, 3), QStringLiteral("old"));
        QCOMPARE(rig.text(11, 2), QStringLiteral("old"));
        QCOMPARE(rig.text(11, 3), QStringLiteral("old"));
        QCOMPARE(rig.column(11).name, QStringLiteral("old"));
    }

    void paste_of_nothing_changes_nothing() {
        editing_rig rig;
        rig.type(rig.table, 10, 2, QStringLiteral("old"));
        rig.select({{10, 2}});
        // With an empty clipboard, Paste must leave the selected cell as it was.
        QApplication::clipboard()->clear();
        rig.window->ui.actionPaste->trigger();
        QCOMPARE(rig.text(10, 2), QStringLiteral("old"));
    }

    // Pasting at column 0 keeps the column layout but skips the letter column: "X" is dropped, row
    // 20 keeps U, and "name" still lands in column 2.
    void paste_never_writes_the_column_letters() {
        editing_rig rig;
        rig.select({{20, 0}});
        QApplication::clipboard()->setText(QStringLiteral("X\tvar\tname"));
        rig.window->paste_cells();
        QCOMPARE(rig.text(20, 0), QStringLiteral("U"));
        QCOMPARE(rig.text(20, 2), QStringLiteral("name"));
    }

    void paste_of_many_rows_stops_at_the_table_end() {
        editing_rig rig;
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("n%1\tu%1").arg(i);
        rig.select({{100, 2}});
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        rig.window->paste_cells();
        QCOMPARE(rig.text(199, 2), QStringLiteral("n99"));
        QCOMPARE(rig.column(254).units, QStringLiteral("u154"));
        QCOMPARE(rig.variables.lock()->size(), 255);
    }

    // Column 4 is set with setItem and lies outside name, title and units; clearing row 7 must
    // leave it and the letter H as they are.
    void clear_touches_only_name_title_and_units() {
        editing_rig rig;
        rig.type(rig.table, 7, 2, QStringLiteral("n"));
        rig.type(rig.table, 7, 3, QStringLiteral("u"));
        rig.table->setItem(7, 4, new QTableWidgetItem(QStringLiteral("1.5")));
        rig.select({{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}});
        rig.window->clear_cells();
        QCOMPARE(rig.text(7, 0), QStringLiteral("H"));
        QCOMPARE(rig.text(7, 2), QString());
        QCOMPARE(rig.text(7, 3), QString());
        QCOMPARE(rig.text(7, 4), QStringLiteral("1.5"));
        QCOMPARE(rig.column(7).name, QString());
    }

    // The clipboard must hold the text before the clear, so the copy happens first.
    void cut_is_copy_then_clear() {
        editing_rig rig;
        rig.type(rig.table, 9, 2, QStringLiteral("gone"));
        rig.select({{9, 2}});
        rig.window->cut_cells();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("gone"));
        QCOMPARE(rig.column(9).name, QString());
    }

    void undo_takes_back_the_last_edit_data() {
        QTest::addColumn<int>("edit");
        QTest::newRow("a typed name") << int(typed_name);
        QTest::newRow("a typed formula") << int(typed_formula);
        QTest::newRow("a typed level") << int(typed_level);
        QTest::newRow("Paste") << int(pasted);
        QTest::newRow("Cut") << int(cut);
        QTest::newRow("Clear (Del)") << int(cleared);
    }
    void undo_takes_back_the_last_edit() {
        QFETCH(int, edit);
        editing_rig rig;
        rig.show_active();
        MainWindow& w = *rig.window;
        // Row 12 gets known values in all four fields, the tables are rebuilt from them, and the
        // list is saved so the file holds "old".
        rig.variables.with([](QVector<var_itm>& t) {
            t[12].name = QStringLiteral("old");
            t[12].units = QStringLiteral("u");
            t[12].formula = QStringLiteral("=D");
            t[12].alarm0 = QStringLiteral("5");
        });
        w.setup_column_table(0);
        w.setup_formula_table(0);
        w.setup_alarm_table();
        QVERIFY(w.save_varlist());
        const QStringList before = rig.typed_fields(12);

        QTableWidget* changed_table = rig.table;
        switch (edit) {
        case typed_name:
            rig.type_in_editor(rig.table, 12, 2, QStringLiteral("new"));
            break;
        case typed_formula:
            changed_table = w.ui.formulaTable;
            rig.type_in_editor(changed_table, 12, 3, QStringLiteral("=E"));
            break;
        case typed_level:
            changed_table = w.ui.alarmTable;
            rig.type_in_editor(changed_table, 12, 1, QStringLiteral("7"));
            break;
        case pasted:
            rig.select({{12, 2}});
            QApplication::clipboard()->setText(QStringLiteral("new\tnu"));
            w.ui.actionPaste->trigger();
            break;
        case cut:
            rig.select({{12, 2}, {12, 3}});
            w.ui.actionCut->trigger();
            break;
        case cleared:
            rig.select({{12, 2}, {12, 3}});
            // Del is a key press to the window, so it counts only because show_active made the
            // window active.
            QTest::keyClick(&w, Qt::Key_Delete);
            break;
        }
        const QStringList after = rig.typed_fields(12);
        QVERIFY(after != before);

        // Tab 0 is made current before Ctrl+Z, so the check below proves undo brings back the tab
        // of the changed table.
        w.ui.tabWidget->setCurrentIndex(0);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(rig.typed_fields(12), before);
        // The formula and level cases never change the name, so for them this also holds from the
        // earlier save; it tests the write for the cases that change the name.
        QVERIFY(rig.varlist_file().contains("name=\"old\""));
        QCOMPARE(w.ui.tabWidget->currentWidget(), changed_table->parentWidget()); // shown

        // Redo is found by object name and triggered directly, with no shortcut; it must bring
        // back exactly the edited fields.
        QAction* redo = w.findChild<QAction*>(QStringLiteral("actionRedo"));
        QVERIFY(redo);
        redo->trigger();
        QCOMPARE(rig.typed_fields(12), after);
    }

    // Read from the rows: alarm0 is a low alarm (bit 0x0001), alarm1 a high alarm (0x0010), alarm2
    // a low alert (0x0100), alarm3 a high alert (0x1000). Limits are strict, so 10.0 against 10
    // raises nothing; 5.0 under 10 and 20 sets 0x0101, and state 1 wins over alert 2.
    void alarm_state_data() {
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("flags");
        QTest::newRow("below alarm low") << QStringList{"10", "", "", ""} << 9.5 << 1 << 0x0001;
        QTest::newRow("equal raises nothing") << QStringList{"10", "", "", ""} << 10.0 << 0 << 0;
        QTest::newRow("alert only") << QStringList{"10", "", "20", ""} << 15.0 << 2 << 0x0100;
        QTest::newRow("alarm over alert") << QStringList{"10", "", "20", ""} << 5.0 << 1 << 0x0101;
        QTest::newRow("above both highs") << QStringList{"", "50", "", "40"} << 60.0 << 1 << 0x1010;
        QTest::newRow("alert high") << QStringList{"", "50", "", "40"} << 45.0 << 2 << 0x1000;
        QTest::newRow("text levels are ignored")
            << QStringList{"low", "x", "", ""} << -100.0 << 0 << 0;
        QTest::newRow("no levels") << QStringList{"", "", "", ""} << 1e9 << 0 << 0;
        // "10,5" is read as 10.5, so 10.25 lies below it and trips the low alarm.
        QTest::newRow("decimal comma") << QStringList{"10,5", "", "", ""} << 10.25 << 1 << 0x0001;
        QTest::newRow("blanks around a level")
            << QStringList{" 10 ", "", "", ""} << 9.0 << 1 << 0x0001;
    }
    void alarm_state() {
        QFETCH(QStringList, levels);
        QFETCH(double, value);
        QFETCH(int, state);
        QFETCH(int, flags);
        var_itm v;
        v.alarm0 = levels.at(0);
        v.alarm1 = levels.at(1);
        v.alarm2 = levels.at(2);
        v.alarm3 = levels.at(3);
        v.value = value;
        // Argument 1 gives the state (0 none, 1 alarm, 2 alert) and argument 0 gives the bit
        // flags.
        QCOMPARE(v.alarm_state(1), state);
        QCOMPARE(v.alarm_state(0), flags);
    }
};

QTEST_MAIN(tst_table_editing)
#include "tst_table_editing.moc"
