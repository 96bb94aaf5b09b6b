// orva_recorderd: the recorder without a window. It runs the acquisition core, the formula pass
// and the comm mode's workers on the same folder tree and files as orva_recorder, prints its
// console to standard output, and stops cleanly on SIGTERM or SIGINT. One recorder per tree:
// it takes the same lock as orva_recorder.

#include "assoc_file.h"
#include "core_clock.h"
#include "core_forwarding.h"
#include "dialout_worker.h"
#include "folders.h"
#include "import_worker.h"
#include "mqtt_forwarder.h"
#include "parse_vars_cfg.h"
#include "recorder_startup.h"
#include "sdi12_core.h"
#include "stdout_console.h"
#include "termination_signals.h"
#include "text_limits.h"
#include "variable_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>

namespace {

const char* const description =
    "Records SDI-12 sensors without a window, as orva_recorder does, on the same folder tree\n"
    "($ORVA_HOME, or ~/ORVA50 when it is not set) and with the same files: the link, the\n"
    "interval and the log file come from Config/config.xml, the sensors' bindings too (set\n"
    "them up in orva_recorder). In the comm modes \"Modem\" and \"File Remote\" it calls the\n"
    "remote logger or imports the files of the import folder, as orva_recorder does (--log\n"
    "then starts no logging cycle of its own). Records are forwarded to an MQTT broker when\n"
    "Config/forward.xml says so (set it up in orva_recorder's Orva > Forwarding). The console\n"
    "goes to standard output, each line with its time.\n"
    "SIGTERM or SIGINT (Ctrl+C) stops it; logging is then resumed at the next start when\n"
    "\"Resume logging after a restart\" is on; when it is off, --log then starts a new run in\n"
    "a new dated log file. Only one recorder runs on a folder tree.\n"
    "With --log it ends at once with exit status 1 when it cannot log as set up: a\n"
    "config.xml that cannot be read, a PortNo that names no link, or a log file that\n"
    "cannot be written (a serial port that cannot be opened yet is tried at every record).";

// The bus as the scan found it: every address that answered, its identification and the
// description files that devassoc.xml offers for it.
void print_scan(sdi12_core& core) {
    const QVector<assoc_entry> entries = read_assoc_file(assoc_file_path());
    const QVector<idev> list = core.devices.copy().list;
    for (const idev& dev : list) {
        if (dev.ident.isEmpty())
            continue;
        QStringList files;
        for (const assoc_entry& e : assoc_candidates(entries, dev.ident))
            if (!e.id.isEmpty())
                files << e.file;
        core.console_print(QStringLiteral("Address %1: %2 (%3)")
                               .arg(dev.addr, quoted_text(dev.ident.trimmed()),
                                    files.isEmpty() ? QStringLiteral("no description matches")
                                                    : files.join(QStringLiteral(", "))));
    }
}

} // namespace

int main(int argc, char** argv) {
    catch_termination_signals();
    // Files written by the DOM writer keep one attribute order from run to run.
    qSetGlobalQHashSeed(0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orva_recorderd"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption log_option(
        QStringLiteral("log"), QStringLiteral("Start logging at once (or resume the log that "
                                              "was being written when the recorder stopped)."));
    const QCommandLineOption scan_option(
        QStringLiteral("scan"),
        QStringLiteral("Scan the bus, print every sensor that answers, and end."));
    parser.addOption(log_option);
    parser.addOption(scan_option);
    parser.process(app); // --help, --version and unknown options end here
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "orva_recorderd: unexpected argument %s\n\n%s",
                     qPrintable(parser.positionalArguments().first()),
                     qPrintable(parser.helpText()));
        return 2;
    }
    const bool scan = parser.isSet(scan_option);
    const bool log = parser.isSet(log_option);
    if (scan && log) {
        std::fprintf(stderr, "orva_recorderd: --scan and --log can not be combined\n");
        return 2;
    }

    QLockFile lock(instance_lock_path());
    QString why;
    if (!take_instance_lock(lock, &why)) {
        std::fprintf(stderr, "Can not run more than once: %s\n", qPrintable(why));
        return -1;
    }
    install_bundled_files();

    variable_table variables;
    sdi12_core core(variables);
    dialout_worker remote(core.records());
    import_worker importer(core.records());
    stdout_console console(default_clock(), stdout);
    QObject::connect(&core, &sdi12_core::printline, &console, &stdout_console::newline);
    QObject::connect(&remote, &dialout_worker::printline, &console, &stdout_console::newline);
    QObject::connect(&importer, &import_worker::printline, &console, &stdout_console::newline);
    mqtt_forwarder forwarder;
    QObject::connect(&forwarder, &mqtt_forwarder::printline, &console, &stdout_console::newline);
    core.console_print(QStringLiteral("Orva Recorder %1 without a window, folder tree %2")
                           .arg(QCoreApplication::applicationVersion(), base_folder()));

    parse_vars_cfg vars(variables);
    recorder_startup work(core, remote, importer, vars);
    work.load_variables();
    work.start_core();
    work.start_workers();
    work.apply_comm_mode();
    work.load_sensors();
    // Before logging starts or resumes, so that every record of this run reaches the outbox.
    if (!scan)
        start_forwarding(core, forwarder);

    on_termination_signal(&app, [&core] {
        core.console_print(QStringLiteral("Stopping on a termination signal"));
        QCoreApplication::quit();
    });

    if (scan) {
        QObject::connect(&core, &sdi12_core::scan_finished, &app, [&core] {
            print_scan(core);
            QCoreApplication::quit();
        });
        // A link that can't be opened: the console has said why; nothing was scanned.
        QObject::connect(&core, &sdi12_core::scan_refused, &app, [] { QCoreApplication::exit(1); });
        core.open_link();
        core.start_scan();
    } else if (const QString why = log ? work.cannot_log_reason() : QString(); !why.isEmpty()) {
        // Logging as set up is not possible: a service that ran on would look healthy.
        core.console_print(QStringLiteral("Cannot log: %1; ending with exit status 1").arg(why));
        work.stop_workers();
        stop_forwarding(core, forwarder);
        console.flush();
        return 1;
    } else if (work.resume_if_due(log && work.core_has_a_bus())) {
        // The log that was being written goes on, --log or not; or, with resuming off, --log
        // started a new one.
    } else if (log && !work.core_has_a_bus()) {
        // A logging cycle without a bus would put empty records between the fetched ones, and
        // the service always passes --log.
        core.console_print(QStringLiteral("No bus of its own in this comm mode: the records come "
                                          "from the remote logger or the import folder and go "
                                          "on into %1")
                               .arg(core.log_file_name()));
    } else if (log) {
        core.start_stop_logging(1);
    } else {
        core.console_print(QStringLiteral("Not logging (--log starts logging)"));
    }

    const int code = app.exec();
    work.stop_workers(); // the last records reach the outbox before the session ends
    if (!scan)
        stop_forwarding(core, forwarder);
    console.flush();
    return code;
}
