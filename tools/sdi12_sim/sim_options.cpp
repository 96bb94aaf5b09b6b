/*
 * Reads the simulator's command line into sim_options and builds the --help text. Both go through
 * one option_set, so parsing and help always list the same options. parse_sim_options() checks
 * each value in turn and stops at the first mistake, returning nothing with the message in *error.
 * The help text ends with the bus file format, read from a Qt resource.
 */
#include "sim_options.h"

#include "bus_config.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// Holds the option definitions in one place so that parse_sim_options() and sim_help_text() cannot
// list different options.
struct option_set {
    QCommandLineOption tcp{QStringLiteral("tcp"),
                           QStringLiteral("Play the bus behind a network converter on TCP. "
                                          "Clients send % and a command. Port 0 takes a free "
                                          "port; the address is printed as \"listening on "
                                          "<host>:<port>\". Host default 127.0.0.1."),
                           QStringLiteral("[host:]port")};
    QCommandLineOption pty{QStringLiteral("pty"),
                           QStringLiteral("Play the bus on a pseudo-terminal; prints \"pty "
                                          "<terminal>\". Commands end at !.")};
    QCommandLineOption link{QStringLiteral("link"),
                            QStringLiteral("With a pseudo-terminal (implied): make <path> a "
                                           "link to it, e.g. $ORVA_HOME/dev/COM3 for COM port "
                                           "3. Removed on exit."),
                            QStringLiteral("path")};
    QCommandLineOption rs485{QStringLiteral("rs485"),
                             QStringLiteral("RS485 converter: a command counts only after a % "
                                            "marker (always so on TCP), and every line sent "
                                            "starts with the converter's prefix.")};
    QCommandLineOption prefix{QStringLiteral("prefix"),
                              QStringLiteral("The converter's prefix character with --rs485 "
                                             "(default >)."),
                              QStringLiteral("char"), QStringLiteral(">")};
    QCommandLineOption echo{QStringLiteral("echo"),
                            QStringLiteral("Send each command back before its reply, on the same "
                                           "line, as SDI-12 adapters on the half-duplex bus "
                                           "do.")};
    QCommandLineOption char_delay{QStringLiteral("char-delay-ms"),
                                  QStringLiteral("Time per character sent (8.33 is 1200 baud; "
                                                 "default 0)."),
                                  QStringLiteral("ms"), QStringLiteral("0")};
    QCommandLineOption seed{QStringLiteral("seed"),
                            QStringLiteral("Seed for noise values and garbage bytes, instead of "
                                           "the bus file's."),
                            QStringLiteral("n")};
    QCommandLineOption time_scale{
        QStringLiteral("time-scale"),
        QStringLiteral("Multiply the sensors' measurement times (ttt, ready_ms) by f, instead "
                       "of the bus file's time_scale: 0.01 has a sensor that announces 45 s "
                       "ready (and its service request out) after 0.45 s, so that long "
                       "measurements can be tried quickly. Replies still announce ttt."),
        QStringLiteral("f")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Print on stderr every command (\"<- 1M!\"), "
                                            "everything sent (\"-> ...\"), and each reply a "
                                            "sensor gives (\"== 1D0! 1+12.5\"), before faults "
                                            "that garble or repeat it.")};
    // Declared here rather than through the parser's own help option, so that --help can print the
    // bus file format as well.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and the bus file format.")};

    void add_to(QCommandLineParser& parser) const {
        parser.addOptions(
            {tcp, pty, link, rs485, prefix, echo, char_delay, seed, time_scale, trace, help});
        parser.addPositionalArgument(QStringLiteral("bus-file"),
                                     QStringLiteral("The sensors to play (format below)."));
    }
};

// error may be null. It always returns false, so callers can write return fail(...).
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

bool read_tcp_address(const QString& text, sim_options& options, QString* error) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        options.tcp_host = text.left(colon);
    bool ok = false;
    // Without a colon, colon is -1 and the whole text is the port, so "5000" keeps the default
    // host.
    const int port = text.mid(colon + 1).toInt(&ok);
    // ":5000" leaves the host empty and is refused. Port 0 is accepted and means any free port.
    if (!ok || port < 0 || port > 65535 || options.tcp_host.isEmpty())
        return fail(
            error,
            QStringLiteral("--tcp takes [host:]port, the port 0 to 65535, not %1").arg(text));
    options.tcp = true;
    options.tcp_port = static_cast<quint16>(port);
    return true;
}

} // namespace

std::optional<sim_options> parse_sim_options(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const option_set o;
    o.add_to(parser);
    // Unknown options and options that are missing their value fail here, with the parser's own
    // message.
    if (!parser.parse(arguments)) {
        fail(error, parser.errorText());
        return std::nullopt;
    }
    sim_options options;
    // Help returns before the bus file and transport checks, so "--help" alone is enough.
    if (parser.isSet(o.help)) {
        options.help = true;
        return options;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        fail(error, files.isEmpty() ? QStringLiteral("no bus file given")
                                    : QStringLiteral("one bus file only"));
        return std::nullopt;
    }
    options.bus_file = files.first();
    if (parser.isSet(o.tcp) && !read_tcp_address(parser.value(o.tcp), options, error))
        return std::nullopt;
    // --link implies a pseudo-terminal.
    options.pty = parser.isSet(o.pty) || parser.isSet(o.link);
    options.link_path = parser.value(o.link);
    // One test catches both mistakes: neither transport chosen (both false) or both chosen (both
    // true).
    if (options.tcp == options.pty) {
        fail(error, QStringLiteral("choose one transport: --tcp or --pty"));
        return std::nullopt;
    }
    options.rs485 = parser.isSet(o.rs485);
    const QString prefix = parser.value(o.prefix);
    // 0x21 to 0x7E is printable ASCII without the space.
    if (prefix.size() != 1 || prefix.at(0).unicode() < 0x21 || prefix.at(0).unicode() > 0x7E) {
        fail(error, QStringLiteral("--prefix takes one printable character"));
        return std::nullopt;
    }
    options.prefix = prefix.at(0).toLatin1();
    options.echo = parser.isSet(o.echo);
    bool ok = false;
    // The option's default "0" makes this parse succeed when the option is absent.
    options.char_delay_ms = parser.value(o.char_delay).toDouble(&ok);
    if (!ok || options.char_delay_ms < 0 || options.char_delay_ms > 1000) {
        fail(error, QStringLiteral("--char-delay-ms takes 0 to 1000 milliseconds"));
        return std::nullopt;
    }
    if (parser.isSet(o.seed)) {
        // toUInt() fails on negative numbers, fractions and values beyond the unsigned range,
        // giving the error below.
        const uint seed = parser.value(o.seed).toUInt(&ok);
        if (!ok) {
            fail(error, QStringLiteral("--seed takes a whole number from 0 to 4294967295"));
            return std::nullopt;
        }
        options.seed = seed;
    }
    // Left unset, the bus file's time_scale applies; only a given value is checked here.
    if (parser.isSet(o.time_scale)) {
        const double scale = parser.value(o.time_scale).toDouble(&ok);
        if (!ok || !valid_time_scale(scale)) {
            fail(error, QStringLiteral("--time-scale takes a number above 0, at most 1000"));
            return std::nullopt;
        }
        options.time_scale = scale;
    }
    options.trace = parser.isSet(o.trace);
    return options;
}

QString sim_help_text() {
    // A separate parser, because the help text needs the application description, which parsing
    // does not use.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a bus of SDI-12 sensors described in a bus file, over TCP (as a "
                       "network converter) or on a pseudo-terminal (as a serial port), so that "
                       "the recorder and its description files can be tried without hardware.\n"
                       "Exit status: 0 after SIGTERM or SIGINT, 1 for a wrong command line, 2 "
                       "for a bad bus file, 3 when the transport cannot be opened (e.g. the port "
                       "is in use)."));
    const option_set o;
    o.add_to(parser);
    // The bus file format text is compiled into the program as a Qt resource and appended after
    // the options.
    QFile format(QStringLiteral(":/sdi12_sim/bus_file_format.txt"));
    format.open(QIODevice::ReadOnly);
    return parser.helpText() + QLatin1Char('\n') + QString::fromUtf8(format.readAll());
}
