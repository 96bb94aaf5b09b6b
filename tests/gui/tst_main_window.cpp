/*
 * Drives the recorder's main window through Qt Test: each test slot builds its own window_rig and
 * then acts on the window by keys, menu actions, button clicks or direct calls. The helpers in the
 * anonymous namespace bind devices to columns, name columns and wait on the core's end_of_log
 * signal, so a logging test can wait for a given number of further records. Message boxes are
 * answered ahead of time by message_box_answers objects, whose answered(), texts and unexpected
 * let a test check which questions were asked and what they said. Results are read back from the
 * widgets, from the core's device list and variable table, and from files under the test home such
 * as LOG/t.csv and Config/varlist.xml.
 */
#include "address_change_dialog.h"
#include "cell_typing.h"
#include "console_window.h"
#include "device_descriptions.h"
#include "device_setup_dialog.h"
#include "ident_v14_dialog.h"
#include "lcd_window.h"
#include "logging_config_dialog.h"
#include "main_window.h"
#include "main_window_rig.h"
#include "manual_command_dialog.h"
#include "message_box_answers.h"
#include "sdi12_core.h"
#include "sensor_settings_dialog.h"
#include "signal_counter.h"
#include "status_texts.h"
#include "test_home.h"
#include "variable_table.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// The shared started window (comm mode 2, no link), made the active window so that its keys
// work, with short scans.
struct window_rig : main_window_rig {
    // ScanPause is lowered before anything runs so that scans end quickly. Activation arrives
    // through the event loop, so QTRY_COMPARE polls until the window is active; if that wait
    // fails, the test is marked failed and construction ends early.
    window_rig() {
        core.ScanPause = 5;
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window.get()));
    }

    // The status line the tests match by prefix, for example "Logging Y      Current record:"
    // while logging and "Logging N     Stopped at " after F3.
    QString status() const { return window->status_label->text(); }
    // A key pressed in the window; a message box closed before may have left no window active.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Activating again before every key means a test can press keys right after a message box
        // without first restoring the window itself.
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window.get()));
        QTest::keyClick(window.get(), key, modifiers);
    }
    // F2 goes through press(), so the window is active first; logging() is then polled for up to
    // 10 seconds because starting does not finish within the key press.
    void start_logging() {
        press(Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(window->logging(), 10000);
    }
    // Waits for `n` more records: logging went on meanwhile.
    void wait_for_records(int n) {
        // The counter is created here, so records that ended before the call are not counted: with
        // n = 2 the wait lasts until two more end_of_log signals arrive, for up to 20 seconds.
        signal_counter records(&core, &sdi12_core::end_of_log);
        QTRY_VERIFY_WITH_TIMEOUT(records.count() >= n, 20000);
    }
    // Column 3 of the Formulas table holds the formula text (its header is "formula"); setting the
    // item directly bypasses the cell editor, and the tests then find the window marked modified.
    void type_formula(int row, const QString& text) {
        window->ui.formulaTable->item(row, 3)->setText(text);
    }
    // The console's lines from now on, as the window receives them.
    const QString& listen_to_console() {
        // The queued connection, with the window as context, appends each printline text only when
        // the test's event loop runs, for example inside a QTRY wait. The returned reference stays
        // valid for the rig's lifetime and keeps growing, so the tests poll it with QTRY_VERIFY.
        QObject::connect(
            &core, &sdi12_core::printline, window.get(), [this](const QString& t) { console += t; },
            Qt::QueuedConnection);
        return console;
    }

private:
    // Console text gathered since listen_to_console(); it stays empty if that was never called.
    QString console;
};

// Formats each action so a whole menu can be compared as one list. A submenu becomes "[objectName]
// text"; any other action becomes "objectName text shortcut". An action with no shortcut therefore
// ends in a space ("actionGSM GSM "), and a separator, which has no name, text or shortcut,
// becomes two spaces.
QStringList menu_entries(const QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->menu())
            entries << QStringLiteral("[%1] %2").arg(action->menu()->objectName(), action->text());
        else
            entries << QStringLiteral("%1 %2 %3")
                           .arg(action->objectName(), action->text(),
                                action->shortcut().toString());
    }
    return entries;
}

// A device at `slot` that answered, bound to `file` (written to Devices/ with `cells` columns),
// starting at column `start`.
void place_device(window_rig& rig, int slot, const QString& file, int cells, int start) {
    // The description file is written first because load_device_description below reads it.
    // `cells` fills both the description text and the cells attribute, and there is one log entry,
    // for cell 0 with title "V".
    rig.home.write(QStringLiteral("Devices/") + file,
                   QStringLiteral("<device><main description=\"%1 values\" cells=\"%1\"/>"
                                  "<log cell=\"0\" title=\"V\" cmd=\"aM!\"/></device>")
                       .arg(cells)
                       .toUtf8());
    // The slot's entry is changed in place under the device model's lock. start_col counts from
    // the log's first column, so 3 is D and 7 is H, as in the log line "Record, Date, Time, D, E,
    // F, G".
    rig.core.devices.with([&](sdi12_core::device_model& d) {
        idev& dev = d.list[slot];
        // The ident starts with the device's own address and ends with the slot number, so each
        // placed device has a distinct ident.
        dev.ident = dev.addr + QStringLiteral("13TEST    DEV%1 1.0\r").arg(slot);
        dev.listed = 1;
        dev.cfg_file = file;
        dev.start_col = start;
    });
    // Loads the description named in cfg_file, so cfg_file has to be set first.
    load_device_description(rig.core, slot);
}

// Logging with one device bound at D, a record written.
void start_logging_one_device(window_rig& rig) {
    // Slot 1 with one column at 3, which is D. The log program is rebuilt and the device list
    // refreshed before F2, so the run that starts already logs D.
    place_device(rig, 1, QStringLiteral("one.xml"), 1, 3);
    rig.core.build_log_program();
    rig.window->on_devlist_changed();
    rig.start_logging();
    rig.wait_for_records(1);
}

// After a change that column G of the running log can't hold: the question was asked, the
// console named G, and logging goes on, in a new run (a second header) after "Now".
void expect_new_run_question(window_rig& rig, const message_box_answers& answers,
                             const QString& console, bool now) {
    // Only the first question is checked, so a test may answer further boxes before calling this.
    QVERIFY2(answers.texts.first().startsWith(
                 QLatin1String("Start a new log run now so the log holds the new columns?")),
             qPrintable(answers.texts.first()));
    // The console text comes through listen_to_console(), so it shows up only after a queued
    // delivery; hence the polled wait.
    QTRY_VERIFY_WITH_TIMEOUT(console.contains(QLatin1String("Columns G changed while logging")),
                             10000);
    rig.wait_for_records(1);
    QVERIFY(rig.window->logging());
    // Every run writes one header line that begins with "Record,", so counting that text counts
    // the runs in the file: 2 after "Now", 1 after "Later".
    QTRY_COMPARE_WITH_TIMEOUT(rig.home.read(QStringLiteral("LOG/t.csv")).count("Record,"),
                              now ? 2 : 1, 20000);
}

// Sets the name, and the unit "u", of each listed column under the variables' lock. The window's
// column table is rebuilt afterwards from column 0. The fixed unit is what
// ident_update_asks_and_undoes_as_one_step expects back after its undo.
void name_columns(window_rig& rig, const QMap<int, QString>& names) {
    rig.variables.with([&](QVector<var_itm>& t) {
        for (auto it = names.begin(); it != names.end(); ++it) {
            t[it.key()].name = it.value();
            t[it.key()].units = QStringLiteral("u");
        }
    });
    rig.window->setup_column_table(0);
}

QString name_of(window_rig& rig, int column) {
    // Reads the name under the lock, so it sees the table as the window left it rather than the
    // widget's text.
    return rig.variables.lock()->at(column).name;
}

int start_of(sdi12_core& core, int slot) {
    // The slot's start column in the core's device list, read under its lock; 3 means D.
    return core.devices.lock()->list.at(slot).start_col;
}

} // namespace

// Each slot builds a fresh window_rig, so no state carries from one test to the next; a slot whose
// name ends in _data supplies the rows that QFETCH reads in the slot of the same name without it.
class tst_main_window : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row holds a menu's title and its entries as menu_entries() formats them. The Redo
    // shortcut comes from QKeySequence::Redo because the standard key differs between platforms,
    // and the two-space entries are separators.
    void menus_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("Orva") << "Orva"
                              << QStringList{"actionComPort Configuration ",
                                             "actionScan_for_devices Scan for devices F9 ",
                                             "actionStart_Logging_2 Start Logging F2 ",
                                             "actionStop_Logging Stop Logging F3 ",
                                             "actionChange_Address Change Address ",
                                             "actionManualCommand ManualCommand ",
                                             "actionAuto_Assign Auto Assign ",
                                             "actionSave Save Ctrl+S",
                                             "actionGSM GSM ",
                                             "actionRelease_Port Release  Port ",
                                             "actionForwarding Forwarding ",
                                             "  ",
                                             "actionExit Exit Ctrl+Q"};
        QTest::newRow("View") << "View"
                              << QStringList{"actionLCD LCD ",
                                             "actionChart_5 Chart 1 ",
                                             "actionChart_6 Chart 2 ",
                                             "actionChart_7 Chart 3 ",
                                             "actionChart_8 Chart 4 ",
                                             "actionConsole Console ",
                                             "[menuLCD_Panels] LCD Panels"};
        QTest::newRow("LCD Panels") << "LCD Panels"
                                    << QStringList{"actionLCD_21 LCD 1 ", "actionLCD_22 LCD 2 ",
                                                   "actionLCD_23 LCD 3 ", "actionLCD_24 LCD 4 "};
        QTest::newRow("Edit") << "Edit"
                              << QStringList{"actionUndo Undo Ctrl+Z",
                                             "actionRedo Redo " +
                                                 QKeySequence(QKeySequence::Redo).toString(),
                                             "  ",
                                             "actionCopy Copy Ctrl+C",
                                             "actionPaste Paste Ctrl+V",
                                             "actionCut Cut Ctrl+X",
                                             "actionClear Clear Del"};
        QTest::newRow("Help") << "Help"
                              << QStringList{"actionContents ORVA Help ", "actionAbout About "};
    }
    // The bar's order is checked first. The menu is then looked up by title among all QMenu
    // children of the window; if several share a title, the last one found is the one compared.
    void menus() {
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        window_rig rig;
        QStringList bar;
        for (QAction* a : rig.window->menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, QStringList({"Orva", "View", "Edit", "Help"}));
        const QMenu* menu = nullptr;
        for (QMenu* m : rig.window->findChildren<QMenu*>())
            if (m->title() == title)
                menu = m;
        QVERIFY(menu);
        QCOMPARE(menu_entries(menu), entries);
    }

    void window_layout() {
        window_rig rig;
        MainWindow& w = *rig.window;
        // The title keeps "[*]" so that Qt shows or hides the mark by isWindowModified(), which
        // starts false.
        QCOMPARE(w.windowTitle(), QStringLiteral("Orva Recorder[*]")); // "*" when unsaved
        QVERIFY(!w.isWindowModified());
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(w.ui.tabWidget->count(), 4);
        QStringList tabs;
        for (int i = 0; i < 4; ++i)
            tabs << w.ui.tabWidget->tabText(i);
        QCOMPARE(tabs, QStringList({"Device List", "Variable List", "Formulas", "Alarm Levels"}));
        QCOMPARE(w.ui.tabWidget->currentIndex(), 0);
        QCOMPARE(w.ui.label->text(), QStringLiteral("List of devices"));
        // The Variable List has 257 rows; row 254 is the last one with an item in column 0.
        QCOMPARE(w.ui.columnTable->rowCount(), 257);
        QCOMPARE(w.ui.columnTable->columnCount(), 5);
        QCOMPARE(w.ui.formulaTable->horizontalHeaderItem(3)->text(), QStringLiteral("formula"));
        QCOMPARE(w.ui.alarmTable->horizontalHeaderItem(4)->text(), QStringLiteral("Alert High"));
        QCOMPARE(w.ui.columnTable->item(254, 0)->text(), QStringLiteral("IU"));
        QVERIFY(!w.ui.columnTable->item(255, 0)); // rows 255 and 256 carry no variable
        // Column 0 (the column's letter) is read-only, while column 2 (the name) can be edited.
        QVERIFY(!(w.ui.columnTable->item(3, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(w.ui.columnTable->item(3, 2)->flags() & Qt::ItemIsEditable);
        QCOMPARE(w.ui.columnTable->rowHeight(3), 20);
        QCOMPARE(w.ui.device_table->rowCount(), 0);
        QVERIFY(!w.ui.device_table->isEnabled()); // comm mode 2 has no bus of the core's own
    }

    // main_tick() fits the Variable List's columns to the viewport: the width less 6 is split into
    // 320 parts, giving column 0 twenty parts, column 2 a hundred and column 4 fifty. For a
    // viewport 1000 wide, a = 994 and the widths are 62, 310 and 155, since integer division drops
    // the fractions.
    void column_fitting_follows_the_width() {
        window_rig rig;
        MainWindow& w = *rig.window;
        w.ui.tabWidget->setCurrentIndex(1);
        w.resize(1200, 500);
        // The resize reaches the viewport through the event loop; this wait makes sure main_tick()
        // measures the new width.
        QTRY_VERIFY(w.ui.columnTable->viewport()->width() > 900);
        w.main_tick();
        const int a = w.ui.columnTable->viewport()->width() - 6;
        QCOMPARE(w.ui.columnTable->columnWidth(0), a * 20 / 320);
        QCOMPARE(w.ui.columnTable->columnWidth(2), a * 100 / 320);
        QCOMPARE(w.ui.columnTable->columnWidth(4), a * 50 / 320);
    }

    void keys_start_and_stop_logging_and_the_status_line_follows() {
        window_rig rig;
        // The counter is made before F2, so the first records are counted too.
        signal_counter records(&rig.core, &sdi12_core::end_of_log);
        QVERIFY(rig.status().startsWith(
            QStringLiteral("Orva Recorder"))); // the version until the core reports
        // The rig's constructor has already made the window active, so the key can go straight to
        // it without press().
        QTest::keyClick(rig.window.get(), Qt::Key_F2);
        // Two records are waited for so that the status line has had a record to report.
        QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 2, 10000);
        QTRY_VERIFY(rig.status().startsWith(QStringLiteral("Logging Y      Current record:")));
        QVERIFY(rig.status().contains(QLatin1String(" at: ")));
        QVERIFY(rig.status().contains(QLatin1String("      Next Log ")));
        QTest::keyClick(rig.window.get(), Qt::Key_F3);
        QTRY_VERIFY(rig.status().startsWith(QStringLiteral("Logging N     Stopped at ")));
        // Stopping leaves the log file in place, starting with the header.
        QVERIFY(rig.home.read(QStringLiteral("LOG/t.csv")).startsWith("Record,"));
    }

    // The formula is put straight into the variable table before logging starts, so the first
    // processed record computes it. The test then waits for the window's end_of_processing rather
    // than the core's end_of_log, because column 4 of the Variable List, which shows the current
    // values, is filled in after processing.
    void current_column_follows_each_record() {
        window_rig rig;
        signal_counter processed(rig.window.get(), &MainWindow::end_of_processing);
        rig.variables.with([](QVector<var_itm>& t) { t[7].formula = QStringLiteral("=42.5"); });
        rig.window->start_logging();
        QTRY_VERIFY_WITH_TIMEOUT(processed.count() >= 1, 10000);
        QTableWidget* table = rig.window->ui.columnTable;
        QCOMPARE(table->item(7, 4)->text(), QStringLiteral("42.5"));
        QCOMPARE(table->item(1, 4)->text(), rig.core.column_text(1)); // the date text
        // Row 256 has no variable, yet its current-value cell still shows "0".
        QCOMPARE(table->item(256, 4)->text(), QStringLiteral("0"));
        QVERIFY(!(table->item(7, 4)->flags() & Qt::ItemIsEditable));
        rig.window->stop_logging();
    }

    // lcd[4] is the window opened by View > LCD, and lcd[0] and lcd[1] are LCD Panels 1 and 2. The
    // layout number 34 written to lcd1.xml shows up in both lcd[4] and lcd[0], which is how the
    // test sees the two reading the same file.
    void lcd_and_lcd_1_share_their_file() {
        window_rig rig;
        rig.home.write(QStringLiteral("Config/lcd1.xml"),
                       "<main><config number=\"34\"/><lcd index=\"7\"/></main>");
        rig.window->ui.actionLCD->trigger();
        rig.window->ui.actionLCD_2[0]->trigger();
        rig.window->ui.actionLCD_2[1]->trigger();
        QVERIFY(rig.window->lcd[4]->isVisible());
        QVERIFY(rig.window->lcd[0]->isVisible());
        QVERIFY(rig.window->lcd[1]->isVisible());
        QVERIFY(!rig.window->lcd[2]->isVisible());
        QCOMPARE(rig.window->lcd[4]->layout_number, QStringLiteral("34"));
        QCOMPARE(rig.window->lcd[0]->layout_number, QStringLiteral("34"));
        QCOMPARE(rig.window->lcd[1]->layout_number, QStringLiteral("0")); // lcd2.xml does not exist
        // Closing the main window is what writes lcd2.xml; nothing is saved before this line.
        rig.window->close();
        QVERIFY(
            rig.home.read(QStringLiteral("Config/lcd2.xml")).contains("<lcd")); // closing saved it
    }

    void menu_items_open_their_windows() {
        window_rig rig;
        // The manual command dialog is left open; the other two dialogs are closed before the next
        // one opens.
        rig.window->open_manual_command();
        QVERIFY(rig.window->manual_dialog->isVisible());
        rig.window->open_address_change();
        QVERIFY(rig.window->address_dialog->isVisible());
        rig.window->address_dialog->close();
        rig.window->open_logging_config();
        QVERIFY(rig.window->comport_dialog->isVisible());
        QCOMPARE(rig.window->comport_dialog->windowTitle(),
                 QStringLiteral("Logging Configuration"));
        rig.window->comport_dialog->reject();
    }

    // Each LCD window has its own "actionSave": the main window's Save must not be bound to one.
    void save_from_the_menu_writes_both_files_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Orva > Save") << false;
        QTest::newRow("Ctrl+S") << true;
    }
    // config.xml is removed first, so finding it afterwards shows that this save wrote it. The
    // absence of lcd1.xml shows that Save did not go to an LCD window's save.
    void save_from_the_menu_writes_both_files() {
        QFETCH(bool, by_key);
        window_rig rig;
        QFile::remove(rig.home.file(QStringLiteral("Config/config.xml")));
        // Row 8's formula is what marks the window modified, and varlist.xml must hold it after
        // the save.
        rig.type_formula(8, QStringLiteral("=D*2"));
        QVERIFY(rig.window->isWindowModified());
        if (by_key)
            rig.press(Qt::Key_S, Qt::ControlModifier);
        else
            rig.window->ui.actionSave->trigger();
        QVERIFY(rig.home.read(QStringLiteral("Config/varlist.xml")).contains("formula=\"=D*2\""));
        QVERIFY(rig.home.read(QStringLiteral("Config/config.xml")).contains("CommMode=\"2\""));
        QVERIFY(!QFileInfo::exists(rig.home.file(QStringLiteral("Config/lcd1.xml"))));
        QVERIFY(!rig.window->isWindowModified());
    }

    void an_lcd_windows_save_writes_its_own_file_only() {
        window_rig rig;
        // As above, removing config.xml first makes its absence afterwards a check that the main
        // window's save did not run.
        QFile::remove(rig.home.file(QStringLiteral("Config/config.xml")));
        rig.window->ui.actionLCD_2[1]->trigger(); // LCD 2
        // The LCD window's own actionSave, not the main window's.
        rig.window->lcd[1]->actionSave->trigger();
        QVERIFY(rig.home.read(QStringLiteral("Config/lcd2.xml")).contains("<lcd"));
        QVERIFY(!QFileInfo::exists(rig.home.file(QStringLiteral("Config/config.xml"))));
        QVERIFY(!QFileInfo::exists(rig.home.file(QStringLiteral("Config/varlist.xml"))));
    }

    // Connecting by name binds a slot to the first object of that name among all descendants,
    // nested windows included. Every window that owns on_<object>_<signal> slots must have one
    // object of each such name, or connect explicitly (the main window does).
    void by_name_slots_find_one_object_each() {
        window_rig rig;
        QList<QWidget*> windows;
        for (QWidget* w : rig.window->findChildren<QWidget*>())
            if (w->isWindow())
                windows << w;
        // A floor on the count makes the test fail, rather than pass with little checked, if the
        // window's dialogs and LCD windows were not found.
        QVERIFY(windows.size() >= 10);
        for (QWidget* w : qAsConst(windows)) {
            const QMetaObject* meta = w->metaObject();
            // Starting at QWidget's method count leaves out the methods that QWidget and QObject
            // declare; the checks cover the rest.
            for (int i = QWidget::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                const QString name = QString::fromLatin1(method.name());
                if (method.methodType() != QMetaMethod::Slot ||
                    !name.startsWith(QLatin1String("on_")))
                    continue;
                // The object name lies between "on_" and the last underscore, so names that
                // contain underscores survive: on_actionStart_Logging_2_triggered gives
                // "actionStart_Logging_2".
                const QString object = name.mid(3, name.lastIndexOf(QLatin1Char('_')) - 3);
                // findChildren searches all descendants, nested windows included, which is the
                // case the comment above describes.
                QVERIFY2(w->findChildren<QObject*>(object).size() <= 1,
                         qPrintable(QStringLiteral("%1::%2").arg(meta->className(), name)));
            }
        }
    }

    void f2_starts_logging_whatever_has_the_focus_data() {
        QTest::addColumn<int>("focus"); // 0 a table cell, 1 an open cell editor, 2 the tab bar
        QTest::newRow("a table cell") << 0;
        QTest::newRow("a cell editor") << 1;
        QTest::newRow("the tabs") << 2;
    }
    // The Variable List tab is shown and cell (5, 2), a name cell, is current. F2 is then sent to
    // one of three widgets, and logging must start each time. Item views open a cell editor on F2
    // by default, so in the table-cell case the test also checks that no editor opened.
    void f2_starts_logging_whatever_has_the_focus() {
        QFETCH(int, focus);
        window_rig rig;
        QTableWidget* table = rig.window->ui.columnTable;
        rig.window->ui.tabWidget->setCurrentIndex(1);
        table->setCurrentCell(5, 2);
        table->setFocus();
        QWidget* target = table;
        if (focus == 1) {
            // Opening the editor and taking the visible line edit makes F2 arrive at the editor
            // itself rather than at the table.
            table->editItem(table->item(5, 2));
            for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
                if (e->isVisible())
                    target = e;
            QVERIFY(target != table);
        } else if (focus == 2) {
            target = rig.window->ui.tabWidget->tabBar();
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->logging(), 10000);
        if (focus == 0)
            for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
                QVERIFY(!e->isVisible()); // F2 opened no cell editor
        // F3 goes to the same widget, so stopping is checked under the same focus.
        QTest::keyClick(target, Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->logging(), 10000);
    }

    // F9 while logging asks first; the scan pauses logging, which goes on after it in the same
    // file: no stop, no second header, the records numbered on. The status line shows the
    // scan's result and the logging state.
    void f9_while_logging_pauses_it() {
        window_rig rig;
        // Listening starts before logging, so every console line about pausing and resuming is
        // captured.
        const QString& console = rig.listen_to_console();
        rig.start_logging();
        {
            // This block ends before the second object is made, so its Cancel is used only for the
            // first F9.
            message_box_answers answers({QMessageBox::Cancel});
            rig.press(Qt::Key_F9);
            QCOMPARE(answers.answered(), 1);
            QVERIFY(answers.texts.first().contains(
                QLatin1String("Logging pauses for the scan and resumes after it.")));
        }
        rig.wait_for_records(1);
        QVERIFY(rig.window->logging());
        // After Cancel the scan never ran: logging was not paused, and records went on ending.
        QVERIFY(!console.contains(QLatin1String("Logging paused")));

        // A slow scan (no bus here: each address waits its time out), with an LCD window open.
        rig.core.ScanPause = 100;
        rig.window->ui.actionLCD->trigger();
        // The LCD window's status bar is taken so the test can check that it shows the same
        // logging state as the main window during and after the scan.
        QStatusBar* lcd_status = rig.window->lcd[4]->statusBar();
        message_box_answers answers({QMessageBox::Yes});
        rig.press(Qt::Key_F9);
        QCOMPARE(answers.answered(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QLatin1String("Logging paused for the scan")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.status().contains(QLatin1String("/62...      Logging paused: "
                                                                     "scan")),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(lcd_status->currentMessage(),
                                  QStringLiteral("Logging paused: scan"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.status().startsWith(QLatin1String("Scan finished: 0 devices found      Logging ")),
            30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            lcd_status->currentMessage().startsWith(QLatin1String("Logging Y      ")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QLatin1String("Logging resumed after the scan")),
                                 30000);
        rig.wait_for_records(2);
        QVERIFY(rig.window->logging());
        // stop_text is empty because logging was never stopped, only paused.
        QVERIFY(stop_text(rig.core).isEmpty()); // never stopped
        QTRY_VERIFY(rig.status().startsWith(QLatin1String("Logging Y      Current record:")));
        const QByteArray log = rig.home.read(QStringLiteral("LOG/t.csv"));
        QVERIFY(log.startsWith("Record,"));
        // One header means the scan did not start a second run in the file.
        QCOMPARE(log.count("Record,"), 1);
        // Splitting on '\n' puts the header at index 0 and, after the last newline, leaves an
        // element that the loop below skips.
        const QList<QByteArray> lines = log.split('\n');
        QVERIFY(lines.count() >= 5);
        // Record numbers start at 0, so line i must begin with i - 1; a gap here would mean
        // records were lost or renumbered during the pause.
        for (int i = 1; i < lines.count() - 1; ++i) // the records, numbered on through the scan
            QCOMPARE(lines.at(i).left(lines.at(i).indexOf(',')).toInt(), i - 1);
    }

    // Config and IDv1.4 talk to the sensor at once, which pauses logging: they ask first.
    void device_buttons_ask_before_they_pause_logging_data() {
        QTest::addColumn<int>("column"); // 5 Config, 6 IDv1.4
        QTest::addColumn<int>("answer");
        QTest::newRow("Config: Cancel") << 5 << int(QMessageBox::Cancel);
        QTest::newRow("Config: Pause Logging") << 5 << int(QMessageBox::Yes);
        QTest::newRow("IDv1.4: Cancel") << 6 << int(QMessageBox::Cancel);
        QTest::newRow("IDv1.4: Pause Logging") << 6 << int(QMessageBox::Yes);
    }
    // A device is placed at slot 1 and shown in the device table, and logging starts. The button
    // in row 1 of the given column is clicked and the question is answered. On Yes the matching
    // dialog opens; on Cancel it does not. Either way, logging must still be on afterwards with no
    // stop recorded.
    void device_buttons_ask_before_they_pause_logging() {
        QFETCH(int, column);
        QFETCH(int, answer);
        window_rig rig;
        place_device(rig, 1, QStringLiteral("one.xml"), 1, 3);
        rig.window->on_devlist_changed();
        // The table is enabled by hand so that clicking its button is allowed to act.
        rig.window->ui.device_table->setEnabled(true); // comm mode 2 disables it
        rig.start_logging();
        auto* button =
            qobject_cast<QPushButton*>(rig.window->ui.device_table->cellWidget(1, column));
        QVERIFY(button);
        message_box_answers boxes({QMessageBox::StandardButton(answer)});
        button->click();
        QCOMPARE(boxes.answered(), 1);
        QWidget* dialog = column == 5 ? static_cast<QWidget*>(rig.window->edit_cfg_dialog)
                                      : static_cast<QWidget*>(rig.window->ident_dialog);
        const bool go_on = answer == QMessageBox::Yes;
        QCOMPARE(dialog->isVisible(), go_on);
        // Logging goes on after the sensor has answered (or not), without a stop.
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->logging(), 30000);
        rig.wait_for_records(1);
        QVERIFY(rig.window->logging());
        QVERIFY(stop_text(rig.core).isEmpty());
        if (go_on)
            dialog->close();
    }

    // Manual Commands and Change Address send at once, which pauses logging until the reply:
    // they ask too, and logging goes on after it without a stop.
    void command_dialogs_ask_before_they_pause_logging_data() {
        QTest::addColumn<bool>("address"); // Change Address, else Manual Commands
        QTest::addColumn<int>("answer");
        QTest::newRow("Manual Commands: Cancel") << false << int(QMessageBox::Cancel);
        QTest::newRow("Manual Commands: Pause Logging") << false << int(QMessageBox::Yes);
        QTest::newRow("Change Address: Cancel") << true << int(QMessageBox::Cancel);
        QTest::newRow("Change Address: Pause Logging") << true << int(QMessageBox::Yes);
    }
    // The chosen dialog is opened while logging runs and its send button clicked. On Yes the
    // console reports the pause and the resume and logging carries on; on Cancel nothing is sent,
    // logging goes on and the dialog stays open. Both paths expect the same "after the command"
    // console text, whichever dialog was used.
    void command_dialogs_ask_before_they_pause_logging() {
        QFETCH(bool, address);
        QFETCH(int, answer);
        window_rig rig;
        place_device(rig, 1, QStringLiteral("one.xml"), 1, 3);
        rig.start_logging();
        QPushButton* send = nullptr;
        QDialog* dialog = nullptr;
        if (address) {
            rig.window->ui.actionChange_Address->trigger();
            dialog = rig.window->address_dialog;
            send = rig.window->address_dialog->pushButton;
        } else {
            rig.window->ui.actionManualCommand->trigger();
            dialog = rig.window->manual_dialog;
            // A command line is filled in so that the Manual Commands send button has something to
            // send.
            rig.window->manual_dialog->lineEdit->setText(QStringLiteral("1I!"));
            send = rig.window->manual_dialog->pushButton;
        }
        QVERIFY(dialog->isVisible());
        rig.wait_for_records(1); // an open dialog leaves logging alone
        // Listening starts only now, so the console text checked below comes from the send alone.
        const QString& console = rig.listen_to_console();
        message_box_answers boxes({QMessageBox::StandardButton(answer)});
        send->click();
        QCOMPARE(boxes.answered(), 1);
        QVERIFY(boxes.texts.first().contains(
            address
                ? QLatin1String("Logging pauses for the address change and resumes after it.")
                : QLatin1String("Logging pauses for the command and resumes after its reply.")));
        if (answer == QMessageBox::Yes) {
            // The command's reply (here the end of the wait for it) gives the bus back.
            QTRY_VERIFY_WITH_TIMEOUT(
                console.contains(QLatin1String("Logging resumed after the command")), 30000);
            QVERIFY(console.contains(QLatin1String("Logging paused for the command")));
            QTRY_VERIFY_WITH_TIMEOUT(rig.window->logging(), 30000);
            rig.wait_for_records(1);
            QVERIFY(stop_text(rig.core).isEmpty());
        } else {
            rig.wait_for_records(1);
            QVERIFY(rig.window->logging());
            // Cancel closes the question only, not the dialog.
            QVERIFY(dialog->isVisible());
        }
        dialog->close();
    }

    // A device moved to another column while logging: the running log's header does not have
    // it there, so the console names the column and the user chooses a new run now or later.
    void a_device_moved_while_logging_asks_for_a_new_run_data() {
        QTest::addColumn<bool>("now");
        QTest::newRow("Now") << true;
        QTest::newRow("Later") << false;
    }
    // The device's setup button (column 4) opens the setup dialog; the start column is changed to
    // G and OK is clicked. That change must raise exactly one question, answered Yes for "Now" and
    // No for "Later", after which expect_new_run_question checks the console, that logging
    // continues and the number of runs.
    void a_device_moved_while_logging_asks_for_a_new_run() {
        QFETCH(bool, now);
        window_rig rig;
        start_logging_one_device(rig);
        rig.window->ui.device_table->setEnabled(true); // comm mode 2 disables it
        const QString& console = rig.listen_to_console();

        auto* setup = qobject_cast<QPushButton*>(rig.window->ui.device_table->cellWidget(1, 4));
        QVERIFY(setup);
        setup->click();
        device_setup_dialog* dialog = rig.window->assoc_dialog;
        QVERIFY(dialog->isVisible());
        // findText("G") finds the letter among the dialog's choices; the next line confirms it was
        // found and selected.
        dialog->startcol_comboBox->setCurrentIndex(dialog->startcol_comboBox->findText("G"));
        QCOMPARE(dialog->startcol_comboBox->currentText(), QStringLiteral("G"));
        message_box_answers answers({now ? QMessageBox::Yes : QMessageBox::No});
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(answers.answered(), 1);
        expect_new_run_question(rig, answers, console, now);
    }

    // A formula typed while logging into a column beyond the run's records is computed and
    // shown but not logged: the same question, asked once for the edit, and not again for
    // another edit of the same column after "Later".
    void a_formula_beyond_the_running_log_asks_for_a_new_run_data() {
        QTest::addColumn<bool>("now");
        QTest::newRow("Now") << true;
        QTest::newRow("Later") << false;
    }
    void a_formula_beyond_the_running_log_asks_for_a_new_run() {
        QFETCH(bool, now);
        window_rig rig;
        start_logging_one_device(rig);
        const QString& console = rig.listen_to_console();

        // Within the records (D is the device's): nothing to ask.
        message_box_answers answers({now ? QMessageBox::Yes : QMessageBox::No});
        // Row 3 is column D, which the running log already records, so no question follows.
        type_in_cell_editor(*rig.window, rig.window->ui.formulaTable, 3, 3, QStringLiteral("=D+1"));
        rig.wait_for_records(1);
        QCOMPARE(answers.answered(), 0);

        // Row 6 is G, beyond the run's four data columns D, a column the running log does not
        // have, which brings the question.
        type_in_cell_editor(*rig.window, rig.window->ui.formulaTable, 6, 3, QStringLiteral("=D*2"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.answered(), 1, 10000);
        QVERIFY2(answers.texts.first().contains(QLatin1String("Columns G are shown")),
                 qPrintable(answers.texts.first()));
        expect_new_run_question(rig, answers, console, now);

        // The same column edited again: after "Now" it is logged, after "Later" the answer holds.
        type_in_cell_editor(*rig.window, rig.window->ui.formulaTable, 6, 3, QStringLiteral("=D*3"));
        rig.wait_for_records(1);
        QCOMPARE(answers.answered(), 1);
        QCOMPARE(answers.unexpected, 0);
        if (now) {
            const QList<QByteArray> lines =
                rig.home.read(QStringLiteral("LOG/t.csv")).trimmed().split('\n');
            // Seven fields are six commas plus one: Record, Date and Time, then D through G, which
            // shows that the new run logs G.
            QCOMPARE(lines.last().count(',') + 1, 7); // Record, Date, Time, D, E, F, G
        }
    }

    void configuration_leaves_a_running_log_alone() {
        window_rig rig;
        rig.start_logging();
        // The dialog and its button box are fetched before the dialog is shown.
        logging_config_dialog* dialog = rig.window->comport_dialog;
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);

        rig.window->ui.actionComPort->trigger();
        QVERIFY(dialog->isVisible());
        // Two records ending while the dialog is open show that opening it does not pause logging.
        rig.wait_for_records(2); // logging goes on while the dialog is open
        buttons->button(QDialogButtonBox::Cancel)->click();
        rig.wait_for_records(1);
        QVERIFY(rig.window->logging());

        // OK with nothing changed: the same log goes on, its records are not counted anew.
        const int counted = rig.core.record_counter();
        // At least three records: the two waited for while the dialog was open and one after
        // Cancel.
        QVERIFY(counted >= 3);
        rig.window->ui.actionComPort->trigger();
        buttons->button(QDialogButtonBox::Ok)->click();
        rig.wait_for_records(1);
        QVERIFY(rig.window->logging());
        // A count above the earlier one means OK did not restart the record count.
        QVERIFY(rig.core.record_counter() > counted);
    }

    // Rows give whether a formula was edited, whether logging runs, the answers in the order the
    // questions come (the logging question first, then the one about changes), whether close()
    // succeeds and whether varlist.xml got the formula. In "Stop, then Cancel" logging still runs
    // afterwards: the check below expects logging() to be unchanged whenever the window stays
    // open.
    void close_asks_what_would_be_lost_data() {
        using B = QMessageBox::StandardButton;
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("logging");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("nothing to ask") << false << false << QList<int>{} << true << false;
        QTest::newRow("changes: Save") << true << false << QList<int>{B::Save} << true << true;
        QTest::newRow("changes: Discard")
            << true << false << QList<int>{B::Discard} << true << false;
        QTest::newRow("changes: Cancel")
            << true << false << QList<int>{B::Cancel} << false << false;
        QTest::newRow("logging: Cancel")
            << false << true << QList<int>{B::Cancel} << false << false;
        QTest::newRow("logging: Stop") << false << true << QList<int>{B::Yes} << true << false;
        QTest::newRow("logging and changes: Stop, then Cancel")
            << true << true << QList<int>{B::Yes, B::Cancel} << false << false;
        QTest::newRow("logging and changes: Stop, then Save")
            << true << true << QList<int>{B::Yes, B::Save} << true << true;
    }
    void close_asks_what_would_be_lost() {
        QFETCH(bool, edited);
        QFETCH(bool, logging);
        QFETCH(QList<int>, answers);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        window_rig rig;
        if (edited)
            rig.type_formula(8, QStringLiteral("=D*2"));
        if (logging)
            rig.start_logging();
        QVector<QMessageBox::StandardButton> buttons;
        for (int a : answers)
            buttons << QMessageBox::StandardButton(a);
        message_box_answers boxes(buttons);
        // close() returns whether the window accepted the close, and this must match the row.
        QCOMPARE(rig.window->close(), closed);
        QCOMPARE(boxes.answered(), answers.size());
        // A question beyond the prepared answers would be counted as unexpected.
        QCOMPARE(boxes.unexpected, 0);
        if (logging)
            QVERIFY(
                boxes.texts.first().contains(QLatin1String("Closing the recorder stops logging.")));
        if (edited)
            QVERIFY(boxes.texts.last().contains(QLatin1String("formulas or alarm levels")));
        // The formula reaches varlist.xml only by a Save answer; Discard and Cancel leave the file
        // without it.
        QCOMPARE(rig.home.read(QStringLiteral("Config/varlist.xml")).contains("=D*2"), saved);
        QCOMPARE(rig.window->isVisible(), !closed);
        if (!closed) {
            QCOMPARE(rig.window->logging(), logging);
            QCOMPARE(rig.window->isWindowModified(), edited);
        } else {
            QVERIFY(!rig.core.isRunning()); // the worker has stopped: no further record
        }
    }

    void a_save_that_fails_says_so_and_keeps_the_window_open() {
        window_rig rig;
        // A directory at the file's path makes the write of varlist.xml fail.
        QVERIFY(QDir(rig.home.path()).mkpath(QStringLiteral("Config/varlist.xml"))); // not a file
        rig.type_formula(8, QStringLiteral("=1"));
        {
            message_box_answers boxes({QMessageBox::Ok});
            rig.window->ui.actionSave->trigger();
            QCOMPARE(boxes.answered(), 1);
            QVERIFY(boxes.texts.first().startsWith(QLatin1String("Could not write")));
        }
        // A failed save leaves the window marked modified, so closing still asks.
        QVERIFY(rig.window->isWindowModified());
        // At close, Save is answered first; its failure brings a second box, answered Ok, and the
        // window stays open.
        message_box_answers boxes({QMessageBox::Save, QMessageBox::Ok});
        QVERIFY(!rig.window->close());
        QCOMPARE(boxes.answered(), 2);
        QVERIFY(rig.window->isVisible());
    }

    // Slot 1 at D and slot 2 at E..F already sit next to each other from D, so Auto Assign moves
    // neither. Nothing is cleared, no question comes, the names stay and the window is not marked
    // modified.
    void auto_assign_keeps_what_stays_in_place() {
        window_rig rig;
        place_device(rig, 1, QStringLiteral("one.xml"), 1, 3); // D
        place_device(rig, 2, QStringLiteral("two.xml"), 2, 4); // E..F
        name_columns(rig, {{3, "Temp"}, {4, "Freq"}, {5, "Press"}, {7, "Head"}});
        rig.window->remember_saved_bindings();
        // With no prepared answers, any box that appears counts as unexpected.
        message_box_answers boxes({});
        rig.window->ui.actionAuto_Assign->trigger();
        QCOMPARE(boxes.unexpected, 0); // nothing would be lost: no question
        QCOMPARE(start_of(rig.core, 1), 3);
        QCOMPARE(start_of(rig.core, 2), 4);
        for (auto c : {QPair<int, QString>{3, "Temp"}, {4, "Freq"}, {5, "Press"}, {7, "Head"}})
            QCOMPARE(name_of(rig, c.first), c.second);
        QVERIFY(!rig.window->isWindowModified());
    }

    // The Formulas tab shows titles and names, the Alarm Levels tab names its rows: both change
    // with Auto Assign (new titles) and with a name typed into the Variable List.
    void formulas_and_levels_follow_names_and_titles() {
        window_rig rig;
        // Slot 2's two columns start at H; Auto Assign packs them from D since no other device is
        // bound.
        place_device(rig, 2, QStringLiteral("two.xml"), 2, 7); // H..I, packed to D..E
        // Refreshes the window for slot 2's binding, so both tables show its title at row 7 (H)
        // before Auto Assign.
        rig.window->on_assoc_changed(2);
        QTableWidget* formulas = rig.window->ui.formulaTable;
        QTableWidget* levels = rig.window->ui.alarmTable;
        // Column 1 of the Formulas table shows the title, and column 2 the name.
        QCOMPARE(formulas->item(7, 1)->text(), QStringLiteral("V(2)"));
        QCOMPARE(levels->verticalHeaderItem(7)->text(), QStringLiteral("V(2)"));

        rig.window->ui.actionAuto_Assign->trigger();
        QCOMPARE(start_of(rig.core, 2), 3);
        QCOMPARE(formulas->item(3, 1)->text(), QStringLiteral("V(2)"));
        QCOMPARE(formulas->item(7, 1)->text(), QString());
        // Once the device moves to D, its title follows it to row 3 and row 7 is left blank in
        // both tables.
        QCOMPARE(levels->verticalHeaderItem(3)->text(), QStringLiteral("V(2)"));
        QCOMPARE(levels->verticalHeaderItem(7)->text(), QString());

        rig.window->ui.tabWidget->setCurrentIndex(1);
        QTableWidget* names = rig.window->ui.columnTable;
        names->setCurrentCell(3, 2);
        names->editItem(names->item(3, 2));
        QLineEdit* editor = names->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        // The name is typed through the real cell editor and committed with Return, so the change
        // goes through the window's edit path.
        QTest::keyClicks(editor, QStringLiteral("Water temp"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(formulas->item(3, 2)->text(), QStringLiteral("Water temp"));
        // The Alarm Levels header shows the name once there is one, and the title when the name is
        // empty, as the undo below shows.
        QCOMPARE(levels->verticalHeaderItem(3)->text(), QStringLiteral("Water temp"));
        // Ctrl+Z takes back the typed name; both tables return to the empty name and the title.
        QTest::keyClick(rig.window.get(), Qt::Key_Z, Qt::ControlModifier); // and back
        QCOMPARE(formulas->item(3, 2)->text(), QString());
        QCOMPARE(levels->verticalHeaderItem(3)->text(), QStringLiteral("V(2)"));
    }

    // IDv1.4 "Update" over names the user has: asked first, then one step that Ctrl+Z takes
    // back whole (not the edit made before it), in the tables and in varlist.xml.
    void ident_update_asks_and_undoes_as_one_step() {
        // Names are set on D, E and F and saved, and a separate earlier edit (row 9 set to
        // "older") is pushed so that the test can check that the later undo leaves it alone.
        window_rig rig;
        name_columns(rig, {{3, "Freq"}, {4, "Temp"}, {5, "Press"}});
        rig.window->save();
        QTableWidget* names = rig.window->ui.columnTable;
        rig.window->push_cell_edits(QStringLiteral("Typing"),
                                    {{names, 9, 2, QString(), QStringLiteral("older")}});
        ident_v14_dialog* dialog = rig.window->ident_dialog;
        QTableWidget* table = dialog->tableWidget;
        // The ident dialog's table is filled by hand: three rows, each with column, code, name and
        // unit starting at col_column, as if the sensor had answered.
        table->setRowCount(ident_v14_dialog::row_count);
        const char* const answers[3][4] = {{"D", "FREQ", "resonant frequency", "Hz"},
                                           {"E", "TEMP", "thermistor temperature", "degC"},
                                           {"F", "PRES", "pore water pressure", "kPa"}};
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 4; ++c)
                table->setItem(row, ident_v14_dialog::col_column + c,
                               new QTableWidgetItem(QLatin1String(answers[row][c])));
        }
        dialog->show();
        {
            message_box_answers boxes({QMessageBox::Cancel});
            dialog->pushButton->click();
            QCOMPARE(boxes.answered(), 1);
            QVERIFY2(boxes.texts.first().startsWith(QLatin1String("Replace the names of D, E, F?")),
                     qPrintable(boxes.texts.first()));
        }
        // Cancel leaves the dialog open and the names untouched.
        QVERIFY(dialog->isVisible());
        QCOMPARE(name_of(rig, 3), QStringLiteral("Freq"));
        {
            message_box_answers boxes({QMessageBox::Yes});
            dialog->pushButton->click();
            QCOMPARE(boxes.answered(), 1);
        }
        // Yes applies the update and hides the dialog.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(name_of(rig, 3), QStringLiteral("resonant frequency"));
        QCOMPARE(rig.variables.lock()->at(5).units, QStringLiteral("kPa"));
        QCOMPARE(names->item(4, 2)->text(), QStringLiteral("thermistor temperature"));
        // The code from the ident answer ("FREQ") becomes the column's title in the Formulas
        // table.
        QCOMPARE(rig.window->ui.formulaTable->item(3, 1)->text(), QStringLiteral("FREQ"));
        QCOMPARE(rig.window->ui.formulaTable->item(3, 2)->text(),
                 QStringLiteral("resonant frequency"));
        // The new names reach varlist.xml without a call to save().
        QVERIFY(rig.home.read(QStringLiteral("Config/varlist.xml"))
                    .contains("name=\"resonant frequency\""));

        // One Ctrl+Z restores all three names and their units "u" in the table, the widget and the
        // file, so the update was a single undo step.
        rig.press(Qt::Key_Z, Qt::ControlModifier);
        for (auto c : {QPair<int, QString>{3, "Freq"}, {4, "Temp"}, {5, "Press"}}) {
            QCOMPARE(name_of(rig, c.first), c.second);
            QCOMPARE(names->item(c.first, 2)->text(), c.second);
            QCOMPARE(rig.variables.lock()->at(c.first).units, QStringLiteral("u"));
        }
        QCOMPARE(name_of(rig, 9), QStringLiteral("older")); // the edit before stays
        const QByteArray file = rig.home.read(QStringLiteral("Config/varlist.xml"));
        QVERIFY(file.contains("name=\"Freq\""));
        QVERIFY(!file.contains("resonant frequency"));
    }

    void auto_assign_asks_before_it_clears_names_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel);
        QTest::newRow("Auto Assign") << int(QMessageBox::Yes);
    }
    // D is taken by slot 1, and slot 2's two columns sit at H..I, so packing moves slot 2 to E..F.
    // The names that would be cleared are E ("stale", which slot 2 would now cover) and H and I
    // (which slot 2 would leave); F has no name, D keeps its device and J is untouched. That gives
    // the "E, H, I" the question must list.
    void auto_assign_asks_before_it_clears_names() {
        QFETCH(int, answer);
        window_rig rig;
        place_device(rig, 1, QStringLiteral("one.xml"), 1, 3); // D
        place_device(rig, 2, QStringLiteral("two.xml"), 2, 7); // H..I, packed to E..F
        name_columns(rig, {{3, "Temp"}, {4, "stale"}, {7, "Freq"}, {8, "Press"}, {9, "Head"}});
        rig.window->remember_saved_bindings();
        message_box_answers boxes({QMessageBox::StandardButton(answer)});
        rig.window->ui.actionAuto_Assign->trigger();
        QCOMPARE(boxes.answered(), 1);
        QVERIFY2(boxes.texts.first().contains(QLatin1String("E, H, I")),
                 qPrintable(boxes.texts.first()));
        // Cancel leaves bindings and names as they were and the window unmodified.
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(start_of(rig.core, 2), 7);
            QCOMPARE(name_of(rig, 7), QStringLiteral("Freq"));
            QCOMPARE(name_of(rig, 4), QStringLiteral("stale"));
            QVERIFY(!rig.window->isWindowModified());
            return;
        }
        QCOMPARE(start_of(rig.core, 1), 3);
        QCOMPARE(start_of(rig.core, 2), 4);
        QCOMPARE(name_of(rig, 3), QStringLiteral("Temp")); // its device stayed
        QCOMPARE(name_of(rig, 4), QString());
        QCOMPARE(name_of(rig, 7), QString());
        QCOMPARE(name_of(rig, 8), QString());
        QCOMPARE(name_of(rig, 9), QStringLiteral("Head")); // no device passes through it
        QCOMPARE(rig.variables.lock()->at(4).title, QStringLiteral("V(2)")); // the new titles
        QVERIFY(rig.window->isWindowModified());
        // After the move both the variable list and the configuration are marked unsaved.
        QCOMPARE(rig.window->unsaved(), MainWindow::unsaved_varlist | MainWindow::unsaved_config);
    }

    void console_shows_the_greeting() {
        window_rig rig;
        // The greeting reaches the console text later, so the check below polls for it.
        rig.window->show_console();
        QVERIFY(rig.window->console->isVisible());
        QTRY_VERIFY(
            rig.window->console->textEdit->toPlainText().contains(QLatin1String("Hello World")));
    }
};

// QTEST_MAIN provides main(), which creates the application and runs each private slot as a test,
// with its data rows.
QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
