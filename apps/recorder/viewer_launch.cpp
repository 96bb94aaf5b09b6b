/*
 * Starts the chart viewer for a chart number or asks the one already running to come to the front,
 * judged by the per-chart lock file. launch guards against a second start during the grace period,
 * then tries the lock: a free lock means no viewer runs and start_viewer spawns a detached
 * process, remembering its pid and start time in table_. A held lock leads to ask_to_raise, which
 * sends "raise" over the viewer's local socket and waits up to five seconds for a "raised" line.
 */
#include "viewer_launch.h"

#include "folders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTimer>

namespace {

constexpr int raise_answer_timeout_ms = 5000;
// How long a viewer just started may take to take its lock. Meanwhile the lock is not tried: the
// attempt could take it from under the starting viewer, and a double click would open two.
constexpr qint64 start_grace_ms = 5000;

QString program_file_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("orva_plot.exe");
#else
    return QStringLiteral("orva_plot");
#endif
}

} // namespace

viewer_launch::viewer_launch(QObject* parent)
    : QObject(parent) {}

viewer_launch::~viewer_launch() = default;

QString viewer_launch::viewer_program() {
    const QString beside =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + program_file_name();
    if (QFileInfo(beside).isExecutable())
        return beside;
    return base_folder() + QStringLiteral("bin/") + program_file_name();
}

qint64 viewer_launch::process_id(int n) const {
    return n >= 0 && n < table_size ? table_[size_t(n)].pid : 0;
}

viewer_launch::outcome viewer_launch::launch(int n) {
    if (n < 0 || n >= table_size)
        return not_started;
    const entry& e = table_[size_t(n)];
    // Example: a second click 300 ms after a start, before the viewer has created its lock file,
    // gives already_starting. Once the file exists, the lock decides.
    if (e.pid != 0 && e.since_start.isValid() && e.since_start.elapsed() < start_grace_ms &&
        !QFileInfo::exists(plot_lock_path(n)))
        return already_starting;
    QLockFile lock(plot_lock_path(n));
    // Only a dead holder makes the lock stale: a viewer that has run for hours still holds it.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        // Released at once: only the test was needed, and the viewer must be able to take this
        // lock itself.
        lock.unlock();
        return start_viewer(n);
    }
    ask_to_raise(n);
    return raise_asked;
}

viewer_launch::outcome viewer_launch::start_viewer(int n) {
    entry& e = table_[size_t(n)];
    // Reset first, so a failed start leaves process_id at 0 and keeps the grace check off for this
    // chart.
    e.pid = 0;
    e.process = std::make_unique<QProcess>();
    e.process->setProgram(viewer_program());
    e.process->setArguments({QStringLiteral("p=%1").arg(n)});
    // Detached: the viewer outlives the recorder, and no shell sees the command.
    qint64 pid = 0;
    if (!e.process->startDetached(&pid)) {
        Q_EMIT printline(QStringLiteral("Chart %1: can not start %2: %3")
                             .arg(n)
                             .arg(e.process->program(), e.process->errorString()));
        return not_started;
    }
    e.pid = pid;
    e.since_start.start();
    return started;
}

void viewer_launch::ask_to_raise(int n) {
    // The socket is deleted on whichever ends first: the timeout, the answer line or an error. The
    // timer is its child and goes with it.
    auto* socket = new QLocalSocket(this);
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [this, socket, n] {
        Q_EMIT printline(QStringLiteral("Chart %1: the running viewer does not answer").arg(n));
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write("raise\n"); });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, timeout, n] {
        if (!socket->canReadLine())
            return;
        timeout->stop();
        if (socket->readLine().trimmed() == "raised")
            Q_EMIT raised(n);
        socket->disconnectFromServer();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::errorOccurred, socket,
            [this, socket, timeout, n](QLocalSocket::LocalSocketError error) {
                // After the timeout has fired or an answer has stopped it, errors are ignored;
                // this includes the error that abort may raise. A peer closing the connection is
                // not reported.
                if (!timeout->isActive() || error == QLocalSocket::PeerClosedError)
                    return;
                timeout->stop();
                Q_EMIT printline(QStringLiteral("Chart %1: can not reach the running viewer: %2")
                                     .arg(n)
                                     .arg(socket->errorString()));
                socket->deleteLater();
            });
    timeout->start(raise_answer_timeout_ms);
    socket->connectToServer(plot_socket_name(n));
}
