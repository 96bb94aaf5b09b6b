// The README's pictures of the live demo: the bus simulator plays the demo bus, the recorder
// logs it (a record about every five seconds), an LCD window shows four columns in a 2 x 2 grid,
// and chart 1 follows the log. After the given time each window is saved as a PNG.
//
//   demo_screenshots <output folder> [seconds, default 150]
// Run on a display; tools/demo_screenshots.sh uses a virtual one (Xvfb).

#include "Unit1.h"
#include "folders.h"
#include "ldc_panel.h"
#include "main_window.h"
#include "sdi12_core.h"
#include "varlist.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

void write_file(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

bool save(QWidget* window, const QString& path) {
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_screenshots <output folder> [seconds]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? atoi(argv[2]) : 150;
    QDir().mkpath(out);

    QTemporaryDir home;
    QProcess sim;
    sim.start(QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"),
              {QStringLiteral("--tcp"), QStringLiteral("0"),
               QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples/demo_bus.txt")});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "demo_screenshots: the simulator did not start\n");
        return 1;
    }
    const QString address = QString::fromLatin1(sim.readLine()).remove(QStringLiteral("listening on ")).trimmed();
    const QString base = home.path() + QStringLiteral("/ORVA50");
    if (QProcess::execute(QStringLiteral(ORVA_BIN_DIR "/tools/make_demo_home/make_demo_home"), {base, address}) != 0)
        return 1;
    qputenv("ORVA_HOME", base.toUtf8());

    // The demo's LCD window and chart 1, with a chart span that suits a few minutes of records.
    write_file(base + QStringLiteral("/Config/plotcfg1"),
               "ser1_column=\"7\"\r\nser2_column=\"4\"\r\nxrange=\"5\"\r\nser1_colour=\"12874308\"\r\n"
               "ser2_colour=\"3381759\"\r\nbackground_colour=\"16777215\"\r\n");

    sdi12_core core;
    MainWindow window(core);
    window.show();
    std::unique_ptr<TForm1> chart;

    QTimer::singleShot(1000, [&] {
        core.LogInterval = 2; // back to back: a record as soon as the sensors are read
        window.on_actionStart_Logging_2_triggered();
        window.on_actionLCD_triggered();
        chart = std::make_unique<TForm1>(QStringList{QStringLiteral("p=1")});
        chart->resize(800, 480);
        chart->show();
    });
    int result = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        window.ui.tabWidget->setCurrentIndex(1);
        window.resize(1000, 520);
        QTimer::singleShot(1500, [&] {
            if (!save(&window, out + QStringLiteral("/recorder.png")) ||
                !save(window.lcd[4], out + QStringLiteral("/lcd.png")) ||
                !save(chart.get(), out + QStringLiteral("/viewer.png")))
                result = 1;
            chart->close();
            window.close_without_asking();
            app.quit();
        });
    });
    app.exec();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    sim.waitForFinished(5000);
    return result;
}
