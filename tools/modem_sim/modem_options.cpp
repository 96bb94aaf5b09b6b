/*
 * Defines the simulator's command-line options and turns the parsed arguments into modem_options,
 * filling both the logger's settings and the modem's. option_set holds every QCommandLineOption
 * with its help text and default. parse_modem_options and modem_help_text each build their own
 * parser from it, so the help lists exactly the options that parsing accepts. Parsing stops at the
 * first mistake and reports it through error, and --help skips all value checks. Numbers go
 * through read_number with fixed ranges, and each --fault text goes through parse_modem_fault.
 */
#include "modem_options.h"

#include <QCommandLineParser>

namespace {

// Constructed afresh by each function that needs a parser, so both functions register identical
// options.
struct option_set {
    QCommandLineOption link{QStringLiteral("link"),
                            QStringLiteral("Make <path> a link to the pseudo-terminal, e.g. "
                                           "$ORVA_HOME/dev/COM5 for COM port 5 (the recorder's "
                                           "default modem port). Removed on exit. Without it "
                                           "the terminal's name is printed only."),
                            QStringLiteral("path")};
    // Because a default is given, value() yields "0" when --start is absent, so read_number always
    // has text to convert.
    QCommandLineOption start{QStringLiteral("start"),
                             QStringLiteral("The logger's oldest record, its answer to "
                                            "STARTREC? (default 0)."),
                             QStringLiteral("n"), QStringLiteral("0")};
    // With the default start of 0, a default of 24 means the logger holds records 0 to 23 when it
    // starts.
    QCommandLineOption last{QStringLiteral("last"),
                            QStringLiteral("The number its next record will get, its answer to "
                                           "LASTREC? at start: it holds the records from "
                                           "--start to one below (default 24)."),
                            QStringLiteral("n"), QStringLiteral("24")};
    // An interval of 0 freezes the record count. The logger then spaces record timestamps by its
    // fixed fallback instead.
    QCommandLineOption interval{QStringLiteral("interval"),
                                QStringLiteral("The logger takes a new record this often "
                                               "(default 60; 0: never)."),
                                QStringLiteral("seconds"), QStringLiteral("60")};
    QCommandLineOption layout{QStringLiteral("layout"),
                              QStringLiteral("Record lines with the date and time in one field "
                                             "(\"one\", default: number,date time,supply "
                                             "volts,values) or in two (\"apart\": number,date,"
                                             "time,values)."),
                              QStringLiteral("one|apart"), QStringLiteral("one")};
    // This value is stored in the modem's settings rather than the logger's.
    QCommandLineOption connect_delay{QStringLiteral("connect-delay-ms"),
                                     QStringLiteral("From ATD to CONNECT (default 2000)."),
                                     QStringLiteral("ms"), QStringLiteral("2000")};
    // A flag without a value: its presence alone turns echo off.
    QCommandLineOption no_echo{QStringLiteral("no-echo"),
                               QStringLiteral("Do not echo commands in command mode (a "
                                              "modem set to ATE0).")};
    // Has no default. values() returns every occurrence in command-line order, and each one
    // becomes one modem_fault.
    QCommandLineOption fault{QStringLiteral("fault"),
                             QStringLiteral("A fault, on every call or with @n on call n only "
                                            "(may be given more than once): no-answer, busy, "
                                            "no-carrier (the dial's result); cut-line=n (record "
                                            "line n of the call stops in the middle); drop=n "
                                            "(the connection drops after n record lines); "
                                            "reset=n (the logger lost its records and holds "
                                            "the records 0 to n-1); no-hello (the logger "
                                            "does not answer HELLO)."),
                             QStringLiteral("name[=n][@call]")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Print everything received and sent on stderr.")};
    // Registered under both the short name and the long name, so either one sets help.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help.")};

    void add_to(QCommandLineParser& parser) const {
        parser.addOptions(
            {link, start, last, interval, layout, connect_delay, no_echo, fault, trace, help});
    }
};

// Converts the option's text and accepts only low to high, both inclusive. Text that is not a
// number fails too, because toInt clears ok. On failure value is left untouched and error names
// the option by its first name, for example "--interval takes 0 to 86400".
bool read_number(const QCommandLineParser& parser, const QCommandLineOption& option, int low,
                 int high, int& value, QString* error) {
    bool ok = false;
    const int v = parser.value(option).toInt(&ok);
    if (!ok || v < low || v > high) {
        if (error)
            *error = QStringLiteral("--%1 takes %2 to %3")
                         .arg(option.names().constFirst())
                         .arg(low)
                         .arg(high);
        return false;
    }
    value = v;
    return true;
}

} // namespace

std::optional<modem_options> parse_modem_options(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const option_set o;
    o.add_to(parser);
    // parse() rather than process() is used, so unknown or malformed options come back as an error
    // message instead of ending the program.
    if (!parser.parse(arguments)) {
        if (error)
            *error = parser.errorText();
        return std::nullopt;
    }
    modem_options options;
    // Help is checked before positional arguments and values, so "--help --start x" still prints
    // the help.
    if (parser.isSet(o.help)) {
        options.help = true;
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        if (error)
            *error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments()[0]);
        return std::nullopt;
    }
    options.link_path = parser.value(o.link);
    remote_logger::settings& logger = options.logger;
    // The || chain stops at the first bad number, and that number's message is the one left in
    // error.
    if (!read_number(parser, o.start, 0, 1000000, logger.start, error) ||
        !read_number(parser, o.last, 0, 1000000, logger.last, error) ||
        !read_number(parser, o.interval, 0, 86400, logger.interval_s, error) ||
        !read_number(parser, o.connect_delay, 0, 600000, options.modem.connect_delay_ms, error))
        return std::nullopt;
    // Equal values are allowed: start equal to last is a logger that holds no records yet.
    if (logger.last < logger.start) {
        if (error)
            *error = QStringLiteral("--last must not be below --start");
        return std::nullopt;
    }
    const QString layout = parser.value(o.layout);
    // Any layout other than these two names is rejected, so the comparison is exact and case
    // matters.
    if (layout == QLatin1String("one")) {
        logger.layout = remote_logger::date_and_time_in_one;
    } else if (layout == QLatin1String("apart")) {
        logger.layout = remote_logger::date_and_time_apart;
    } else {
        if (error)
            *error = QStringLiteral("--layout takes one or apart");
        return std::nullopt;
    }
    options.modem.echo = !parser.isSet(o.no_echo);
    // One bad fault discards the whole command line; parse_modem_fault has already written the
    // message.
    for (const QString& text : parser.values(o.fault)) {
        const std::optional<modem_fault> fault = parse_modem_fault(text, error);
        if (!fault)
            return std::nullopt;
        options.modem.faults.append(*fault);
    }
    options.trace = parser.isSet(o.trace);
    return options;
}

// A parser of its own is used only to format the help. The description comes first, then the
// option list generated from option_set.
QString modem_help_text() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays a modem with a remote data logger behind it on a pseudo-terminal, so that the "
        "recorder's dial-out can be tried without hardware.\n"
        "\n"
        "The modem: AT commands end in CR and are echoed; ATZ says OK; ATD<number> (ATDT, "
        "ATDP) answers CONNECT 9600 after the connect delay; \"+++\" with a second of silence "
        "before and after returns to command mode (OK) and ATH hangs up. A command line also "
        "ends after half a second of silence, as the recorder sends its ATH without a line "
        "end (a real modem hangs up when the port's DTR line drops).\n"
        "\n"
        "The logger, once connected (lines end in CR or LF):\n"
        "  HELLO           HI THERE\n"
        "  STARTREC?       its oldest record's number\n"
        "  LASTREC?        the number its next record will get (it takes one every\n"
        "                  --interval seconds)\n"
        "  CLOCK_UTCS=<s>  no answer\n"
        "  DOWNLD r n c    the records r to r+n-1 that it holds, a line each with the fields\n"
        "                  0 to c, e.g. for c = 5 and --layout one:\n"
        "                    24,2024-01-05 10:00:00,12.60,10.24,20.24,30.24\n"
        "                  and with --layout apart:\n"
        "                    24,2024-01-05,10:00:00,10.24,20.24,30.24\n"
        "                  The value of column j is 10 x (j - 2) + (record mod 100) / 100.\n"
        "\n"
        "Events (dialled, connected, hung up, faults) are printed on stdout after the first "
        "line, \"pty <terminal>\" (with \" linked as <path>\").\n"
        "Exit status: 0 after SIGTERM or SIGINT, 1 for a wrong command line, 3 when the "
        "pseudo-terminal cannot be made.\n"
        "\n"
        "Example: a call a minute ahead in the recorder's GSM dialog (Serial Port 5), then\n"
        "  modem_sim --link ~/ORVA50/dev/COM5 --fault drop=7@1"));
    // Uses the same option_set as parse_modem_options, so the help and the parser cannot drift
    // apart.
    const option_set o;
    o.add_to(parser);
    return parser.helpText();
}
