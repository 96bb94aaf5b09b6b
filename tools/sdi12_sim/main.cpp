// sdi12_sim: plays a bus of SDI-12 sensors over TCP or on a pseudo-terminal.

#include "bus_config_reader.h"
#include "bus_driver.h"
#include "pty_transport.h"
#include "sim_bus.h"
#include "sim_options.h"
#include "tcp_transport.h"
#include "termination_signals.h"
#include "visible_bytes.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Process exit status: 1 for bad arguments, 2 when the bus file cannot be read, 3 when the
// transport cannot be set up.
enum exit_code { exit_ok = 0, exit_usage = 1, exit_bus_file = 2, exit_transport = 3 };

// Prints the message on stderr after the program name and returns the code, so callers can return
// it directly.
int fail(int code, const QString& message) {
    QTextStream(stderr) << "sdi12_sim: " << message << '\n';
    return code;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sdi12_sim"));
    QTextStream out(stdout);

    QString error;
    const std::optional<sim_options> options = parse_sim_options(app.arguments(), &error);
    if (!options)
        return fail(exit_usage, error + QStringLiteral("\nTry sdi12_sim --help."));
    if (options->help) {
        out << sim_help_text();
        return exit_ok;
    }
    std::optional<bus_config> config = read_bus_config_file(options->bus_file, &error);
    if (!config)
        return fail(exit_bus_file, error);
    // A seed or time scale given on the command line overrides the value read from the bus file.
    if (options->seed)
        config->seed = *options->seed;
    if (options->time_scale)
        config->time_scale = *options->time_scale;

    bus_framing framing;
    framing.echo = options->echo;
    // Replies get the prefix character only in RS485 mode; otherwise the prefix is set to NUL.
    framing.reply_prefix = options->rs485 ? options->prefix : '\0';
    framing.char_delay_ms = options->char_delay_ms;
    sim_bus bus(*config, framing);
    // The driver keeps a reference to bus, and the pseudo-terminal transport one to driver, so
    // both must stay declared before the transports that use them.
    bus_driver driver(bus);
    // With trace on, each command, each emitted chunk and each command with its reply are written
    // to stderr in visible form, marked "<-", "->" and "==".
    if (options->trace) {
        QObject::connect(&driver, &bus_driver::command_seen, [](const QByteArray& command) {
            QTextStream(stderr) << "<- " << visible_bytes(command) << Qt::endl;
        });
        QObject::connect(&driver, &bus_driver::output, [](const QByteArray& bytes) {
            QTextStream(stderr) << "-> " << visible_bytes(bytes) << Qt::endl;
        });
        bus.on_reply = [](const QByteArray& command, const QByteArray& reply) {
            QTextStream(stderr) << "== " << visible_bytes(command) << ' ' << visible_bytes(reply)
                                << Qt::endl;
        };
    }
    catch_termination_signals();
    // A termination signal only quits the event loop, so app.exec returns and the transport and
    // its link are destroyed normally.
    on_termination_signal(&app, [] { QCoreApplication::quit(); });

    if (options->tcp) {
        // The TCP transport lives in this block, which ends only after app.exec has returned.
        tcp_transport tcp(driver);
        if (!tcp.listen(options->tcp_host, options->tcp_port, &error))
            return fail(exit_transport, error);
        out << "listening on " << tcp.address_text() << Qt::endl;
        return app.exec();
    }
    pty_transport pty(driver, options->rs485);
    if (!pty.open(&error))
        return fail(exit_transport, error);
    // A link is made only when a path was given; if making it fails, the program ends before the
    // event loop starts.
    if (!options->link_path.isEmpty() && !pty.link_to(options->link_path, &error))
        return fail(exit_transport, error);
    out << "pty " << pty.terminal_name();
    if (!pty.link_path().isEmpty())
        out << " linked as " << pty.link_path();
    out << Qt::endl;
    return app.exec();
}
