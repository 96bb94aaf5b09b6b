#pragma once

class QWidget;

// SIGTERM, SIGINT and SIGHUP close the viewer's window as the user would, so the settings are
// saved and the chart's lock is released. Catching starts before the window exists (it takes the
// lock while it is built); a signal caught before then closes it once the event loop runs.
// Nothing happens where POSIX signals don't exist.
void catch_termination_signals();
void close_window_on_termination_signals(QWidget* window);
