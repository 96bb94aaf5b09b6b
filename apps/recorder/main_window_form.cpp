/*
 * Builds the main window's widgets and menus in code, keeping each one in a member of
 * main_window_form under its object name. The central widget holds a tab widget with four table
 * tabs, in order: devices, variables, formulas and alarm levels. Four menus get their actions from
 * add_action, and a tool bar and a status bar finish the window. Nothing is connected here; the
 * stored pointers are what the window connects to its slots.
 */
#include "main_window_form.h"

#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The action's parent is the menu's parent, not the menu: the menu bar for the top menus, and
// menuView for the LCD Panels submenu. The key is set only when a shortcut string is given.
QAction* add_action(QMenu* menu, const char* object_name, const char* text,
                    const char* shortcut = nullptr) {
    auto* action = new QAction(QString::fromLatin1(text), menu->parent());
    action->setObjectName(QLatin1String(object_name));
    if (shortcut)
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
    menu->addAction(action);
    return action;
}

// The menu belongs to the bar, so it goes when the bar goes; the title is read as Latin-1.
QMenu* add_menu(QMenuBar* bar, const char* object_name, const char* title) {
    auto* menu = new QMenu(QString::fromLatin1(title), bar);
    menu->setObjectName(QLatin1String(object_name));
    bar->addMenu(menu);
    return menu;
}

// The layout is installed on `tab` itself, with 6 pixels between widgets and 11-pixel margins on
// each side.
QVBoxLayout* tab_layout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    return layout;
}

// Parented to the tab and placed in its layout, so the table is sized with the tab.
QTableWidget* add_table(QWidget* tab, QVBoxLayout* layout, const char* object_name) {
    auto* table = new QTableWidget(tab);
    table->setObjectName(QLatin1String(object_name));
    // Rows are 20 pixels high whatever the style's default minimum says.
    table->verticalHeader()->setMinimumSectionSize(16);
    layout->addWidget(table);
    return table;
}

} // namespace

// Called once per window: a second call would build a second set of widgets and overwrite the
// stored pointers.
void main_window_form::setup(QMainWindow* window) {
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(899, 374);
    window->setMinimumSize(100, 100);
    window->setWindowOpacity(1.0);
    // "[*]" shows as "*" while there are unsaved changes, and not at all otherwise.
    window->setWindowTitle(QStringLiteral("Orva Recorder[*]"));

    auto* central = new QWidget(window);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* central_layout = tab_layout(central);
    tabWidget = new QTabWidget(central);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    central_layout->addWidget(tabWidget);

    // The tabs are created without a parent; addTab hands each one to the tab widget.
    auto* devices_tab = new QWidget();
    auto* devices_layout = tab_layout(devices_tab);
    label = new QLabel(QStringLiteral("List of devices"), devices_tab);
    label->setObjectName(QStringLiteral("label"));
    QFont bold = label->font();
    bold.setWeight(QFont::Bold); // 75
    label->setFont(bold);
    devices_layout->addWidget(label);
    device_table = add_table(devices_tab, devices_layout, "device_table");
    // Both headers are hidden and there is no horizontal scroll bar, so the device list shows only
    // its cells and must fit the width.
    device_table->horizontalHeader()->setVisible(false);
    device_table->verticalHeader()->setVisible(false);
    device_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    device_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tabWidget->addTab(devices_tab, QStringLiteral("Device List"));

    // The tab order sets the indexes: Device List 0, Variable List 1, Formulas 2, Alarm Levels 3.
    // The Edit operations test for index 1.
    auto* variables_tab = new QWidget();
    columnTable = add_table(variables_tab, tab_layout(variables_tab), "columnTable");
    columnTable->verticalHeader()->setVisible(false);
    tabWidget->addTab(variables_tab, QStringLiteral("Variable List"));

    auto* formulas_tab = new QWidget();
    formulaTable = add_table(formulas_tab, tab_layout(formulas_tab), "formulaTable");
    formulaTable->verticalHeader()->setVisible(false);
    tabWidget->addTab(formulas_tab, QStringLiteral("Formulas"));

    auto* alarms_tab = new QWidget();
    alarmTable = add_table(alarms_tab, tab_layout(alarms_tab), "alarmTable");
    // The last column takes up any width left over, so the table fills the tab.
    alarmTable->horizontalHeader()->setStretchLastSection(true);
    tabWidget->addTab(alarms_tab, QStringLiteral("Alarm Levels"));

    // The window opens on the Device List.
    tabWidget->setCurrentIndex(0);
    window->setCentralWidget(central);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuOrva = add_menu(menuBar, "menuOrva", "Orva");
    menuView = add_menu(menuBar, "menuView", "View");
    menuEdit = add_menu(menuBar, "menuEdit", "Edit");
    menuHelp = add_menu(menuBar, "menuHelp", "Help");
    window->setMenuBar(menuBar);

    actionComPort = add_action(menuOrva, "actionComPort", "Configuration");
    // "F9", "F2" and "F3" are only part of the item texts; no shortcut is set for these actions
    // here.
    actionScan_for_devices = add_action(menuOrva, "actionScan_for_devices", "Scan for devices F9");
    actionStart_Logging_2 = add_action(menuOrva, "actionStart_Logging_2", "Start Logging F2");
    actionStop_Logging = add_action(menuOrva, "actionStop_Logging", "Stop Logging F3");
    actionChange_Address = add_action(menuOrva, "actionChange_Address", "Change Address");
    actionManualCommand = add_action(menuOrva, "actionManualCommand", "ManualCommand");
    actionAuto_Assign = add_action(menuOrva, "actionAuto_Assign", "Auto Assign");
    actionSave = add_action(menuOrva, "actionSave", "Save", "Ctrl+S");
    actionGSM = add_action(menuOrva, "actionGSM", "GSM");
    actionRelease_Port = add_action(menuOrva, "actionRelease_Port", "Release  Port");
    actionForwarding = add_action(menuOrva, "actionForwarding", "Forwarding");
    menuOrva->addSeparator();
    actionExit = add_action(menuOrva, "actionExit", "Exit", "Ctrl+Q");

    actionLCD = add_action(menuView, "actionLCD", "LCD");
    // The object names do not follow the numbers shown; index i is chart i+1 in both arrays.
    static const char* const chart_names[4] = {"actionChart_5", "actionChart_6", "actionChart_7",
                                               "actionChart_8"};
    static const char* const chart_texts[4] = {"Chart 1", "Chart 2", "Chart 3", "Chart 4"};
    for (int i = 0; i < 4; ++i)
        actionChart[i] = add_action(menuView, chart_names[i], chart_texts[i]);
    actionConsole = add_action(menuView, "actionConsole", "Console");
    // This submenu's parent is menuView, so the four LCD actions added below are owned by
    // menuView.
    menuLCD_Panels = new QMenu(QStringLiteral("LCD Panels"), menuView);
    menuLCD_Panels->setObjectName(QStringLiteral("menuLCD_Panels"));
    menuView->addMenu(menuLCD_Panels);
    static const char* const lcd_names[4] = {"actionLCD_21", "actionLCD_22", "actionLCD_23",
                                             "actionLCD_24"};
    static const char* const lcd_texts[4] = {"LCD 1", "LCD 2", "LCD 3", "LCD 4"};
    for (int i = 0; i < 4; ++i)
        actionLCD_2[i] = add_action(menuLCD_Panels, lcd_names[i], lcd_texts[i]);

    actionCopy = add_action(menuEdit, "actionCopy", "Copy", "Ctrl+C");
    actionPaste = add_action(menuEdit, "actionPaste", "Paste", "Ctrl+V");
    actionCut = add_action(menuEdit, "actionCut", "Cut", "Ctrl+X");
    // Del clears the selection, next to the standard copy, paste and cut keys.
    actionClear = add_action(menuEdit, "actionClear", "Clear", "Del");

    actionContents = add_action(menuHelp, "actionContents", "ORVA Help");
    actionAbout = add_action(menuHelp, "actionAbout", "About");

    // The tool bar is added empty, at the top.
    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);
}
