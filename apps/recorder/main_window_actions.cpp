// The main window's menu items and keys, connected explicitly.
//
// Nothing is connected by name: that search runs through every descendant, and the LCD windows
// and dialogs this window owns have objects of the same names (each LCD window has its own
// "actionSave"). The first match would win.

#include "logging_config_dialog.h"
#include "main_window.h"
#include "sdi12_core.h"
#include "viewer_launch.h"

#include <QAction>
#include <QShortcut>
#include <QTabWidget>

void MainWindow::connect_actions() {
    const struct {
        QAction* action;
        void (MainWindow::*slot)();
    } items[] = {
        {ui.actionComPort, &MainWindow::open_logging_config},
        {ui.actionScan_for_devices, &MainWindow::scan_for_devices},
        {ui.actionStart_Logging_2, &MainWindow::start_logging},
        {ui.actionStop_Logging, &MainWindow::stop_logging},
        {ui.actionChange_Address, &MainWindow::open_address_change},
        {ui.actionManualCommand, &MainWindow::open_manual_command},
        {ui.actionAuto_Assign, &MainWindow::auto_assign},
        {ui.actionSave, &MainWindow::save},
        {ui.actionRelease_Port, &MainWindow::release_port},
        {ui.actionForwarding, &MainWindow::open_forwarding},
        {ui.actionConsole, &MainWindow::show_console},
        {ui.actionCopy, &MainWindow::copy_cells},
        {ui.actionPaste, &MainWindow::paste_cells},
        {ui.actionCut, &MainWindow::cut_cells},
        {ui.actionClear, &MainWindow::clear_cells},
        {ui.actionContents, &MainWindow::open_guide},
        {ui.actionAbout, &MainWindow::show_about},
    };
    for (const auto& item : items)
        connect(item.action, &QAction::triggered, this, item.slot);
    connect(ui.actionGSM, &QAction::triggered, this, &MainWindow::open_gsm_dialog);
    // The same as closing the window: the same questions first.
    connect(ui.actionExit, &QAction::triggered, this, &QWidget::close);
    // View > LCD is panel 5; LCD Panels 1 to 4 and the charts are numbered from 1.
    connect(ui.actionLCD, &QAction::triggered, this, [this] { open_lcd(5); });
    for (int i = 0; i < 4; ++i) {
        connect(ui.actionLCD_2[i], &QAction::triggered, this, [this, i] { open_lcd(i + 1); });
        connect(ui.actionChart[i], &QAction::triggered, this, [this, i] { charts->launch(i + 1); });
    }
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);

    // F2, F3 and F9 belong to the whole window: a table cell with the focus would otherwise
    // take F2 as "edit this cell".
    const struct {
        Qt::Key key;
        void (MainWindow::*slot)();
    } keys[] = {
        {Qt::Key_F2, &MainWindow::start_logging},
        {Qt::Key_F3, &MainWindow::stop_logging},
        {Qt::Key_F9, &MainWindow::scan_for_devices},
    };
    for (const auto& key : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key.key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, key.slot);
    }

    connect(&core, &sdi12_core::scan_finished, this, &MainWindow::on_scan_finished,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::scan_refused, this, &MainWindow::on_scan_refused,
            Qt::QueuedConnection);
    // OK in the Logging Configuration writes config.xml, bindings included.
    connect(comport_dialog, &QDialog::accepted, this, &MainWindow::remember_saved_bindings);

    install_undo();
}
