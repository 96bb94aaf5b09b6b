/*
 * Turns POSIX termination signals into event-loop calls. The handler writes one byte into a socket
 * pair, and a socket notifier on the other end reads it and runs the action on the context
 * object's thread. The byte stays in the socket until it is read, so a signal caught early is not
 * lost.
 */
#include "termination_signals.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signal_pipe[0], &c, 1);
}

} // namespace

void catch_termination_signals() {
    // Sets up only once; a repeat call, or a failed socketpair, leaves the handlers as they were.
    if (signal_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
}

void on_termination_signal(QObject* context, std::function<void()> action) {
    catch_termination_signals();
    if (signal_pipe[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [action = std::move(action)] {
        char c;
        [[maybe_unused]] const auto got = ::read(signal_pipe[1], &c, 1);
        action();
    });
}
#else
void catch_termination_signals() {}
void on_termination_signal(QObject*, std::function<void()>) {}
#endif
