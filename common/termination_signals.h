#pragma once

#include <QObject>
#include <functional>

// SIGTERM, SIGINT and SIGHUP end a program the way its user would (the recorder and the viewer
// close their window, the simulator quits its event loop), so locks, links and settings are
// released in order. Catching starts with catch_termination_signals(), as early as possible; a
// signal caught before the action is set is acted on once the event loop runs. Nothing happens
// where POSIX signals don't exist.
void catch_termination_signals();
void on_termination_signal(QObject* context, std::function<void()> action);
