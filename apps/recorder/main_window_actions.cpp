// The main window's menu items and keys, connected explicitly.
//
// The on_<object>_<signal> slot names stay, but they are not connected by name: that search
// runs through every descendant, and the LCD windows and dialogs this window owns have objects
// of the same names (each LCD window has its own "actionSave"). The first match would win.

#include "main_window.h"
#include "sdi12_core.h"
#include "select_com_port.h"

#include <QAction>
#include <QShortcut>
#include <QTabWidget>

void MainWindow::connect_actions() {
    const struct {
        QAction* action;
        void (MainWindow::*slot)();
    } items[] = {
        {ui.actionComPort, &MainWindow::on_actionComPort_triggered},
        {ui.actionScan_for_devices, &MainWindow::on_actionScan_for_devices_triggered},
        {ui.actionStart_Logging_2, &MainWindow::on_actionStart_Logging_2_triggered},
        {ui.actionStop_Logging, &MainWindow::on_actionStop_Logging_triggered},
        {ui.actionChange_Address, &MainWindow::on_actionChange_Address_triggered},
        {ui.actionManualCommand, &MainWindow::on_actionManualCommand_triggered},
        {ui.actionAuto_Assign, &MainWindow::on_actionAuto_Assign_triggered},
        {ui.actionSave, &MainWindow::on_actionSave_triggered},
        {ui.actionGSM, &MainWindow::on_actionGSM_triggered},
        {ui.actionRelease_Port, &MainWindow::on_actionRelease_Port_triggered},
        {ui.actionForwarding, &MainWindow::on_actionForwarding_triggered},
        {ui.actionLCD, &MainWindow::on_actionLCD_triggered},
        {ui.actionChart[0], &MainWindow::on_actionChart_5_triggered},
        {ui.actionChart[1], &MainWindow::on_actionChart_6_triggered},
        {ui.actionChart[2], &MainWindow::on_actionChart_7_triggered},
        {ui.actionChart[3], &MainWindow::on_actionChart_8_triggered},
        {ui.actionConsole, &MainWindow::on_actionConsole_triggered},
        {ui.actionLCD_2[0], &MainWindow::on_actionLCD_21_triggered},
        {ui.actionLCD_2[1], &MainWindow::on_actionLCD_22_triggered},
        {ui.actionLCD_2[2], &MainWindow::on_actionLCD_23_triggered},
        {ui.actionLCD_2[3], &MainWindow::on_actionLCD_24_triggered},
        {ui.actionCopy, &MainWindow::on_actionCopy_triggered},
        {ui.actionPaste, &MainWindow::on_actionPaste_triggered},
        {ui.actionCut, &MainWindow::on_actionCut_triggered},
        {ui.actionClear, &MainWindow::on_actionClear_triggered},
        {ui.actionContents, &MainWindow::on_actionContents_triggered},
        {ui.actionAbout, &MainWindow::on_actionAbout_triggered},
    };
    for (const auto& item : items)
        connect(item.action, &QAction::triggered, this, item.slot);
    connect(ui.tabWidget, &QTabWidget::currentChanged, this,
            &MainWindow::on_tabWidget_currentChanged);

    // F2, F3 and F9 belong to the whole window: a table cell with the focus would otherwise
    // take F2 as "edit this cell".
    const struct {
        Qt::Key key;
        void (MainWindow::*slot)();
    } keys[] = {
        {Qt::Key_F2, &MainWindow::on_actionStart_Logging_2_triggered},
        {Qt::Key_F3, &MainWindow::on_actionStop_Logging_triggered},
        {Qt::Key_F9, &MainWindow::on_actionScan_for_devices_triggered},
    };
    for (const auto& key : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, key.slot);
    }

    connect(&core, &sdi12_core::scan_finished, this, &MainWindow::on_scan_finished,
            Qt::QueuedConnection);
    // OK in the Logging Configuration writes config.xml, bindings included.
    connect(comport_dialog, &QDialog::accepted, this, &MainWindow::remember_saved_bindings);

    install_undo();
}
