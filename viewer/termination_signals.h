#pragma once

class QWidget;

// SIGTERM, SIGINT and SIGHUP close the viewer's window as the user would, so the settings are
// saved and the chart's lock is released. Nothing happens where POSIX signals don't exist.
void close_window_on_termination_signals(QWidget* window);
