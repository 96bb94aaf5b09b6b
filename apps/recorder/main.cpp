// The recorder's entry point: one instance per folder tree, then the main window.

#include "folders.h"
#include "help_option.h"
#include "main_window.h"
#include "recorder_startup.h"
#include "sdi12_core.h"
#include "termination_signals.h"
#include "variable_table.h"

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <cstdio>
#include <memory>

namespace {

bool screen_is_visible() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int refuse_second_start(int argc, char** argv, const QString& why) {
    QApplication app(argc, argv);
    std::fprintf(stderr, "Can not run more than once: %s\n", qPrintable(why));
    // Without a visible screen nobody could ever close the box.
    if (!screen_is_visible())
        return -1;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Stop"),
                    QStringLiteral("Can not run more than once"), QMessageBox::Ok);
    box.setInformativeText(why);
    box.exec();
    return -1;
}

const char* const help_text =
    "Usage: orva_recorder [--help]\n"
    "Orva, the data recorder for SDI-12 field sensors, with its window: scans the bus (through\n"
    "a serial adapter, an RS485 converter or a network converter), binds each sensor to a\n"
    "description file and logs its readings into dated CSV files on a fixed time grid, with\n"
    "formula columns, alarm levels, live tables, LCD panels and charts (orva_plot). It can also\n"
    "call a remote logger through a modem, import files, and forward every record to an MQTT\n"
    "broker for the office (orva_collect).\n"
    "\n"
    "Its folder tree is $ORVA_HOME, or ~/ORVA50 when that is not set, with Devices/, Config/,\n"
    "LOG/, temp/ and dev/; it is made on the first start. Only one recorder (or orva_recorderd)\n"
    "runs on a folder tree at a time.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Displays this help.\n"
    "\n"
    "See also: orva_recorderd(1), orva_plot(1), orva_collect(1), sdi12_sim(1), modem_sim(1);\n"
    "the user guide in /usr/share/doc/orva/orva-guidev2.pdf (Help > Contents).\n";

} // namespace

int main(int argc, char** argv) {
    if (answered_help(argc, argv, help_text))
        return 0;
    catch_termination_signals();
    // Files written by the DOM writer keep one attribute order from run to run.
    qSetGlobalQHashSeed(0);
    auto lock = std::make_unique<QLockFile>(instance_lock_path());
    QString why;
    if (!take_instance_lock(*lock, &why))
        return refuse_second_start(argc, argv, why);

    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    auto app = std::make_unique<QApplication>(argc, argv);
    install_bundled_files();
    // The station's data and its acquisition core outlive the window, which stops the core's
    // worker when it closes.
    variable_table variables;
    sdi12_core core(variables);
    auto window = std::make_unique<MainWindow>(core);
    // Nobody is there to answer questions when the session ends or the process is told to stop.
    on_termination_signal(window.get(), [w = window.get()] { w->close_without_asking(); });
    window->show();
    const int code = app->exec();

    window.reset();
    app.reset();
    lock.reset();
    return code;
}
