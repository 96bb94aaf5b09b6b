// The recorder's entry point: one instance per folder tree, then the main window.

#include "folders.h"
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

} // namespace

int main(int argc, char** argv) {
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
