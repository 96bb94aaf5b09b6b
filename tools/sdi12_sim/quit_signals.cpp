/*
 * Turns termination signals into an event-loop quit through a socket pair. The handler only writes
 * one byte to one end, and a notifier on the other end reads it and calls QCoreApplication::quit
 * in the main thread.
 */
#include "quit_signals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wake_pair[2] = {-1, -1};

void on_signal(int) {
    const char c = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(wake_pair[0], &c, 1);
}

} // namespace

void quit_on_termination_signals() {
    // A second call does nothing, and so does a failed socketpair, which leaves the default signal
    // actions in place.
    if (wake_pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, wake_pair) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(wake_pair[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] const auto got = ::read(wake_pair[1], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by these signals are resumed instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
}
#else
void quit_on_termination_signals() {}
#endif
