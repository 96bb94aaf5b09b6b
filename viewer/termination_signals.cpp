/*
 * Turns termination signals into a window close through a socket pair. The handler writes one byte
 * to one end, and a QSocketNotifier on the other end closes the window from the event loop. A byte
 * written before the notifier exists waits in the socket.
 */
#include "termination_signals.h"

#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wake_fds[2] = {-1, -1};

void note_signal(int) {
    const char c = 1;
    // Async-signal-safe: the event loop closes the window when it reads the byte.
    [[maybe_unused]] const auto n = ::write(wake_fds[0], &c, 1);
}

} // namespace

void catch_termination_signals() {
    // Later calls return at once. If socketpair fails, no handler is installed and
    // close_window_on_termination_signals does nothing.
    if (wake_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, wake_fds) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls interrupted by the signal instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
}

void close_window_on_termination_signals(QWidget* window) {
    catch_termination_signals();
    if (wake_fds[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(wake_fds[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char c;
        [[maybe_unused]] const auto n = ::read(wake_fds[1], &c, 1);
        window->close();
    });
}
#else
void catch_termination_signals() {}
void close_window_on_termination_signals(QWidget*) {}
#endif
