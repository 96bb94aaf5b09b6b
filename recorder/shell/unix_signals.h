#pragma once

class QWidget;

// SIGTERM, SIGINT and SIGHUP close the window as the user would, so the workers stop and the
// instance lock is released. Catching starts at once; a signal that arrives before the window
// exists is kept and acted on when the event loop runs. Nothing happens where POSIX signals
// don't exist.
void catch_termination_signals();
void close_on_termination_signals(QWidget* window);
