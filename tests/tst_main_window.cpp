/*
 * Drives MainWindow on its own temporary folder tree, with a core in comm mode 2 whose device
 * table is disabled. The tests pin down the menu order and shortcuts, the tabs and table layout,
 * column widths after a resize, F2/F3 logging and the status line, the Current column after each
 * record, the LCD panels and their layout files, the dialogs opened from the menus, and the
 * console greeting. Each test builds a window_rig, which writes config.xml before the window is
 * constructed and ticked.
 */
#include "address_change_dialog.h"
#include "comms_console.h"
#include "ldc_panel.h"
#include "main_window.h"
#include "manual_command.h"
#include "sdi12_core.h"
#include "select_com_port.h"
#include "signal_counter.h"
#include "test_home.h"
#include "varlist.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

// One started window on its own folder tree, with a core that has no link (comm mode 2).
struct window_rig {
    // Declared first, so it is destroyed last: ORVA_HOME and the tree outlive the core and the
    // window.
    test_home home;
    sdi12_core core;
    // Held by pointer so the constructor can write config.xml before the window exists. Being
    // declared last, it is destroyed before the core it was given.
    std::unique_ptr<MainWindow> window;

    window_rig() {
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"2\" LogInterval=\"1\" Filename=\"t.csv\"/></main>");
        window = std::make_unique<MainWindow>(core);
        window->main_tick();
        window->show();
    }
    // Closing matters here: the LCD test shows that closing the window is what writes the layout
    // files.
    ~window_rig() { window->close(); }

    QString status() const { return window->status_label->text(); }
};

// An action becomes its objectName, text and shortcut joined by single spaces, so an action
// without a shortcut ends in a trailing space, as the expected rows show. A submenu becomes its
// menu's objectName in brackets plus its title.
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

} // namespace

class tst_main_window : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menus_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // Entries are compared in order, so adding, moving or renaming an action, or changing a
        // shortcut, breaks these rows.
        QTest::newRow("Orva") << "Orva"
                              << QStringList{"actionComPort Configuration ",
                                             "actionScan_for_devices Scan for devices F9 ",
                                             "actionStart_Logging_2 Start Logging F2 ",
                                             "actionStop_Logging Stop Logging F3 ",
                                             "actionChange_Address Change Address ",
                                             "actionManualCommand ManualCommand ",
                                             "actionAuto_Assign Auto Assign ",
                                             "actionSave Save ",
                                             "actionGSM GSM ",
                                             "actionRelease_Port Release  Port ",
                                             "actionForwarding Forwarding "};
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
                              << QStringList{"actionCopy Copy Ctrl+C", "actionPaste Paste Ctrl+V",
                                             "actionCut Cut Ctrl+X", "actionClear Clear Del"};
        QTest::newRow("Help") << "Help"
                              << QStringList{"actionContents ORVA Help ", "actionAbout About "};
    }
    void menus() {
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        window_rig rig;
        QStringList bar;
        for (QAction* a : rig.window->menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, QStringList({"Orva", "View", "Edit", "Help"}));
        const QMenu* menu = nullptr;
        // Searches every QMenu child by title instead of the menu bar's actions, so the nested LCD
        // Panels submenu is found too. If two menus share a title, the last one found wins.
        for (QMenu* m : rig.window->findChildren<QMenu*>())
            if (m->title() == title)
                menu = m;
        QVERIFY(menu);
        QCOMPARE(menu_entries(menu), entries);
    }

    void window_layout() {
        window_rig rig;
        MainWindow& w = *rig.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Orva Recorder"));
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(w.ui.tabWidget->count(), 4);
        QStringList tabs;
        for (int i = 0; i < 4; ++i)
            tabs << w.ui.tabWidget->tabText(i);
        QCOMPARE(tabs, QStringList({"Device List", "Variable List", "Formulas", "Alarm Levels"}));
        QCOMPARE(w.ui.tabWidget->currentIndex(), 0);
        QCOMPARE(w.ui.label->text(), QStringLiteral("List of devices"));
        // There are 257 rows. Up to row 254 they hold variables, and rows 255 and 256 have no name
        // item. In each row, column 0 is read-only and column 2 is editable.
        QCOMPARE(w.ui.columnTable->rowCount(), 257);
        QCOMPARE(w.ui.columnTable->columnCount(), 5);
        QCOMPARE(w.ui.formulaTable->horizontalHeaderItem(3)->text(), QStringLiteral("formula"));
        QCOMPARE(w.ui.alarmTable->horizontalHeaderItem(4)->text(), QStringLiteral("Alert High"));
        QCOMPARE(w.ui.columnTable->item(254, 0)->text(), QStringLiteral("IU"));
        QVERIFY(!w.ui.columnTable->item(255, 0)); // rows 255 and 256 carry no variable
        QVERIFY(!(w.ui.columnTable->item(3, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(w.ui.columnTable->item(3, 2)->flags() & Qt::ItemIsEditable);
        QCOMPARE(w.ui.columnTable->rowHeight(3), 20);
        QCOMPARE(w.ui.device_table->rowCount(), 0);
        QVERIFY(!w.ui.device_table->isEnabled()); // comm mode 2 has no bus of the core's own
    }

    void column_fitting_follows_the_width() {
        window_rig rig;
        MainWindow& w = *rig.window;
        w.ui.tabWidget->setCurrentIndex(1);
        w.resize(1200, 500);
        // Waits until the resize reaches the viewport, then ticks so the window refits the columns
        // to the new width.
        QTRY_VERIFY(w.ui.columnTable->viewport()->width() > 900);
        w.main_tick();
        // The columns share the viewport width less 6 pixels in 320ths, using integer division.
        // For a 1000-pixel viewport, a is 994: column 0 gets 994*20/320 = 62, column 2 gets 310
        // and column 4 gets 155.
        const int a = w.ui.columnTable->viewport()->width() - 6;
        QCOMPARE(w.ui.columnTable->columnWidth(0), a * 20 / 320);
        QCOMPARE(w.ui.columnTable->columnWidth(2), a * 100 / 320);
        QCOMPARE(w.ui.columnTable->columnWidth(4), a * 50 / 320);
    }

    void keys_start_and_stop_logging_and_the_status_line_follows() {
        window_rig rig;
        // Two end_of_log signals mean logging ran for at least one full interval after F2
        // (LogInterval is 1 in config.xml).
        signal_counter records(&rig.core, &sdi12_core::end_of_log);
        QVERIFY(rig.status().startsWith(
            QStringLiteral("Orva Recorder"))); // the version until the core reports
        // The keys go to the window as key clicks, so the F2 and F3 shortcuts are tested and not
        // only the slots behind them.
        QTest::keyClick(rig.window.get(), Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 2, 10000);
        QTRY_VERIFY(rig.status().startsWith(QStringLiteral("Logging Y      Current record:")));
        QVERIFY(rig.status().contains(QLatin1String(" at: ")));
        QVERIFY(rig.status().contains(QLatin1String("      Next Log ")));
        QTest::keyClick(rig.window.get(), Qt::Key_F3);
        QTRY_VERIFY(rig.status().startsWith(QStringLiteral("Logging N     Stopped at ")));
        // The log file named in config.xml is written under LOG and begins with its header row.
        QVERIFY(rig.home.read(QStringLiteral("LOG/t.csv")).startsWith("Record,"));
    }

    void current_column_follows_each_record() {
        window_rig rig;
        signal_counter processed(rig.window.get(), &MainWindow::end_of_processing);
        // The hook writes 42.5 into variable 7. Once end_of_processing fires, row 7 of the Current
        // column (column 4) shows it as text.
        rig.core.set_formula_pass([&] { rig.core.set_value(7, 42.5f); });
        rig.window->on_actionStart_Logging_2_triggered();
        QTRY_VERIFY_WITH_TIMEOUT(processed.count() >= 1, 10000);
        QTableWidget* table = rig.window->ui.columnTable;
        QCOMPARE(table->item(7, 4)->text(), QStringLiteral("42.5"));
        QCOMPARE(table->item(1, 4)->text(), rig.core.column_text(1)); // the date text
        // Row 256 still shows 0 in the Current column, although it has no name item.
        QCOMPARE(table->item(256, 4)->text(), QStringLiteral("0"));
        QVERIFY(!(table->item(7, 4)->flags() & Qt::ItemIsEditable));
        rig.window->on_actionStop_Logging_triggered();
    }

    void lcd_and_lcd_1_share_their_file() {
        window_rig rig;
        // lcd1.xml carries layout number 34. Both the LCD window (lcd[4]) and LCD 1 (lcd[0]) load
        // it, LCD 2 has no file and falls back to 0, and LCD 3 is never opened.
        rig.home.write(QStringLiteral("Config/lcd1.xml"),
                       "<main><config number=\"34\"/><lcd index=\"7\"/></main>");
        rig.window->on_actionLCD_triggered();
        rig.window->on_actionLCD_21_triggered();
        rig.window->on_actionLCD_22_triggered();
        QVERIFY(rig.window->lcd[4]->isVisible());
        QVERIFY(rig.window->lcd[0]->isVisible());
        QVERIFY(rig.window->lcd[1]->isVisible());
        QVERIFY(!rig.window->lcd[2]->isVisible());
        QCOMPARE(rig.window->lcd[4]->layout_number, QStringLiteral("34"));
        QCOMPARE(rig.window->lcd[0]->layout_number, QStringLiteral("34"));
        QCOMPARE(rig.window->lcd[1]->layout_number, QStringLiteral("0")); // lcd2.xml does not exist
        rig.window->close();
        QVERIFY(
            rig.home.read(QStringLiteral("Config/lcd2.xml")).contains("<lcd")); // closing saved it
    }

    void menu_items_open_their_windows() {
        window_rig rig;
        rig.window->on_actionManualCommand_triggered();
        QVERIFY(rig.window->manual_dialog->isVisible());
        rig.window->on_actionChange_Address_triggered();
        QVERIFY(rig.window->address_dialog->isVisible());
        rig.window->address_dialog->close();
        rig.window->on_actionComPort_triggered();
        QVERIFY(rig.window->comport_dialog->isVisible());
        // The COM port action opens a dialog titled Logging Configuration. reject() dismisses it
        // the way Cancel would.
        QCOMPARE(rig.window->comport_dialog->windowTitle(),
                 QStringLiteral("Logging Configuration"));
        rig.window->comport_dialog->reject();
    }

    void console_shows_the_greeting() {
        window_rig rig;
        rig.window->on_actionConsole_triggered();
        QVERIFY(rig.window->console->isVisible());
        // QTRY, because the greeting may arrive after the console is already visible.
        QTRY_VERIFY(
            rig.window->console->textEdit->toPlainText().contains(QLatin1String("Hello World")));
    }
};

QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
