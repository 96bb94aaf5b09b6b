/*
 * Plain pointers to the main window's widgets, menus and actions, each null until setup fills it
 * in; the window code reaches them through its ui member, and the table code checks the table
 * pointers for null before using them.
 */
#pragma once

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolBar;

// The main window's widget set: tabs, the four tables, the menus and the status bar, with the
// object names the slots are connected by.
struct main_window_form {
    // Must run before any pointer below is read, since each starts as nullptr.
    void setup(QMainWindow* window);

    QTabWidget* tabWidget = nullptr;
    QLabel* label = nullptr;
    QTableWidget* device_table = nullptr;
    QTableWidget* columnTable = nullptr;
    QTableWidget* formulaTable = nullptr;
    QTableWidget* alarmTable = nullptr;
    QMenuBar* menuBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QStatusBar* statusBar = nullptr;

    QMenu* menuOrva = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuLCD_Panels = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuHelp = nullptr;

    QAction* actionComPort = nullptr;
    QAction* actionScan_for_devices = nullptr;
    QAction* actionStart_Logging_2 = nullptr;
    QAction* actionStop_Logging = nullptr;
    QAction* actionChange_Address = nullptr;
    QAction* actionManualCommand = nullptr;
    QAction* actionAuto_Assign = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionGSM = nullptr;
    QAction* actionRelease_Port = nullptr;
    QAction* actionForwarding = nullptr;
    QAction* actionExit = nullptr;
    QAction* actionLCD = nullptr;
    // Four chart actions, indexed 0 to 3, all null until setup.
    QAction* actionChart[4] = {};
    QAction* actionConsole = nullptr;
    // Four LCD panel actions, indexed 0 to 3, null until setup like the rest.
    QAction* actionLCD_2[4] = {};
    QAction* actionCopy = nullptr;
    QAction* actionPaste = nullptr;
    QAction* actionCut = nullptr;
    QAction* actionClear = nullptr;
    QAction* actionContents = nullptr;
    QAction* actionAbout = nullptr;
};
