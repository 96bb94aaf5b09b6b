// modem_sim: plays a modem and the remote data logger behind it on a pseudo-terminal.

#include "hayes_modem.h"
#include "modem_options.h"
#include "pty_terminal.h"
#include "remote_logger.h"
#include "termination_signals.h"
#include "visible_bytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>

namespace {

// These codes are the exit statuses the help text lists. exit_transport is returned when the
// pseudo-terminal cannot be opened or linked.
enum exit_code { exit_ok = 0, exit_usage = 1, exit_transport = 3 };
// Timed modem events, such as a dial result, the end of an escape or an idle command line, are
// noticed at the next poll, so up to about this many milliseconds late.
constexpr int poll_ms = 20;

// Wall-clock time is handed to the modem and the logger on each call, so neither of them needs
// timers of its own.
qint64 now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

int fail(int code, const QString& message) {
    QTextStream(stderr) << "modem_sim: " << message << '\n';
    return code;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("modem_sim"));
    QTextStream out(stdout);

    QString error;
    const std::optional<modem_options> options = parse_modem_options(app.arguments(), &error);
    if (!options)
        return fail(exit_usage, error + QStringLiteral("\nTry modem_sim --help."));
    if (options->help) {
        out << modem_help_text();
        return exit_ok;
    }

    // The lambdas below capture pty, out and trace by reference. All three are locals of main and
    // outlive app.exec().
    pty_terminal pty;
    remote_logger logger(options->logger, now_ms());
    const bool trace = options->trace;
    hayes_modem modem(
        options->modem, logger,
        [&](const QByteArray& bytes) {
            if (trace)
                QTextStream(stderr) << "-> " << visible_bytes(bytes) << Qt::endl;
            pty.send(bytes);
        },
        [&](const QString& event) { out << event << Qt::endl; });
    // A received chunk is fed with a single timestamp, so all of its bytes count as arriving at
    // the same moment.
    QObject::connect(&pty, &pty_terminal::received, [&](const QByteArray& bytes) {
        if (trace)
            QTextStream(stderr) << "<- " << visible_bytes(bytes) << Qt::endl;
        modem.feed(bytes, now_ms());
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { modem.poll(now_ms()); });
    poll.start(poll_ms);

    // SIGTERM or SIGINT quits the event loop, so exec returns exit_ok and the locals, the pty
    // among them, are destroyed normally.
    catch_termination_signals();
    on_termination_signal(&app, [] { QCoreApplication::quit(); });

    if (!pty.open(&error))
        return fail(exit_transport, error);
    if (!options->link_path.isEmpty() && !pty.link_to(options->link_path, &error))
        return fail(exit_transport, error);
    // This is the first stdout line; the modem's event lines, printed through out, follow it.
    out << "pty " << pty.terminal_name();
    if (!pty.link_path().isEmpty())
        out << " linked as " << pty.link_path();
    out << Qt::endl;
    return app.exec();
}
