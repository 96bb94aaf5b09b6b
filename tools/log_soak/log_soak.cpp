// log_soak: the recorder's acquisition core alone, logging a bus over TCP into $ORVA_HOME for a
// number of seconds, printing the console to standard output. For trying the logging by hand:
// a disk that fills up and is freed, a clock that is set, a long run.

#include "folders.h"
#include "sdi12_core.h"
#include "status_texts.h"
#include "variable_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// Sets up the core from the command line, starts logging, and ends it with a timer. Console text
// reaches standard output only while the Qt event loop runs, because both connections below are
// queued.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Logs a bus over TCP (host:port, e.g. the simulator's address) into "
                       "$ORVA_HOME/LOG/<file> for the given number of seconds, as the recorder "
                       "does after F2, and prints its console."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("host:port of the bus"));
    parser.addPositionalArgument(QStringLiteral("seconds"), QStringLiteral("how long to log"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("logging interval in seconds (1)"),
                                      QStringLiteral("s"), QStringLiteral("1"));
    const QCommandLineOption file(QStringLiteral("file"),
                                  QStringLiteral("log file name in LOG (soak.csv)"),
                                  QStringLiteral("name"), QStringLiteral("soak.csv"));
    const QCommandLineOption program(
        QStringLiteral("program"),
        QStringLiteral("logging program, lines separated by ';' (CELL 3;0M!;0D0!)"),
        QStringLiteral("lines"), QStringLiteral("CELL 3;0M!;0D0!"));
    parser.addOptions({interval, file, program});
    // process() ends the program itself on --help or on an option it does not know, before any
    // folder is made.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // showHelp(1) prints the help and exits with code 1, so the address and the seconds are both
    // required and nothing more is allowed.
    if (args.size() != 2)
        parser.showHelp(1);

    // The folder tree must exist before logging starts, because the log file goes under
    // $ORVA_HOME/LOG.
    if (!ensure_folder_tree()) {
        std::fprintf(stderr, "cannot make the folder tree %s\n", qPrintable(base_folder()));
        return 1;
    }
    variable_table variables(default_column_count);
    sdi12_core core{variables};
    core.CommMode = 5;
    core.set_port_text(args.at(0));
    core.LogInterval = parser.value(interval).toInt();
    core.set_log_file_name(parser.value(file));
    // The default "CELL 3;0M!;0D0!" becomes three program lines: "CELL 3", "0M!" and "0D0!".
    // QString::split keeps empty parts, so ";;" gives an empty line.
    const QStringList lines = parser.value(program).split(QLatin1Char(';'));
    core.devices.with([&](sdi12_core::device_model& d) { d.log_program = lines; });
    QObject::connect(
        &core, &sdi12_core::printline, &app,
        [](const QString& text) {
            std::fputs(qPrintable(text), stdout);
            std::fflush(stdout);
        },
        Qt::QueuedConnection);
    QObject::connect(
        &core, &sdi12_core::end_of_log, &app,
        [&core] {
            // Printed each time the core signals the end of a log, with the same status line the
            // recorder shows.
            std::printf("[status] %s\n", qPrintable(status_text(core, status_kind::status_line)));
        },
        Qt::QueuedConnection);

    core.start();
    core.start_stop_logging(1);
    // The seconds are turned into milliseconds, so "60" fires after 60000 ms. Text that is not a
    // number gives 0, which ends the logging at once.
    QTimer::singleShot(args.at(1).toInt() * 1000, &app, [&] {
        core.start_stop_logging(0);
        // The half second lets printline and end_of_log events that are still queued be delivered
        // before the loop quits.
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
    });
    const int result = app.exec();
    core.stop_worker();
    // After the loop has ended, this delivers any console lines queued while the core was
    // stopping.
    QCoreApplication::processEvents();
    return result;
}
