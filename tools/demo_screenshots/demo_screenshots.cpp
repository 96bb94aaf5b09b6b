// The pictures of the README and the user guide, taken from the running recorder on the live
// demo: the bus simulator plays the demo bus, the recorder logs it (a record about every five
// seconds), an LCD window shows four columns in a 2 x 2 grid, and chart 1 follows the log. After
// the given time each window is saved as a PNG.
//
//   demo_screenshots <output folder> [seconds, default 150] [dialogs]
// With "dialogs", the four tabs of the main window are saved as well, then logging stops and
// every dialog and window of the recorder is opened on the demo bus in turn and saved
// (dialog-*.png): the guide shows each where it describes it, and the build makes them again
// (docs/CMakeLists.txt) so that they stay current.
// Runs on any display, the offscreen one included (QT_QPA_PLATFORM=offscreen).

#include "address_change_dialog.h"
#include "chart_window.h"
#include "column_picker_dialog.h"
#include "console_window.h"
#include "device_setup_dialog.h"
#include "dialout_settings_dialog.h"
#include "folders.h"
#include "forwarding_dialog.h"
#include "ident_v14_dialog.h"
#include "lcd_window.h"
#include "logging_config_dialog.h"
#include "main_window.h"
#include "manual_command_dialog.h"
#include "sdi12_core.h"
#include "sensor_settings_dialog.h"
#include "variable_table.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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

// Steps run one after the other, each after its pause and, where it has one, once `ready` says
// so (asked every 200 ms, for a minute at most: on a loaded machine the bus takes its time),
// then `done`.
struct step {
    int pause_ms;
    std::function<void()> run;
    std::function<bool()> ready = nullptr;
};

void run_steps(std::shared_ptr<std::vector<step>> steps, size_t i, std::function<void()> done,
               int waited_ms = 0) {
    if (i >= steps->size()) {
        done();
        return;
    }
    const step& next = steps->at(i);
    const int pause = waited_ms == 0 ? next.pause_ms : 200;
    QTimer::singleShot(pause, [steps, i, done, waited_ms, pause] {
        const step& now = steps->at(i);
        if (now.ready && !now.ready() && waited_ms < 60000) {
            run_steps(steps, i, done, waited_ms + pause);
            return;
        }
        now.run();
        run_steps(steps, i + 1, done);
    });
}

// A USB adapter for the port picker to list: a pseudo-terminal named as udev names an FTDI
// adapter under a by-id folder of the demo's own.
class demo_adapter {
public:
    explicit demo_adapter(const QString& by_id_folder)
        : folder_(by_id_folder) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        QDir().mkpath(folder_);
        QFile::link(QString::fromLocal8Bit(::ptsname(master_)),
                    folder_ + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    }
    ~demo_adapter() {
        if (master_ >= 0)
            ::close(master_);
    }
    demo_adapter(const demo_adapter&) = delete;
    demo_adapter& operator=(const demo_adapter&) = delete;
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    int master_ = -1;
};

// The main window's tabs while it logs.
std::vector<step> tab_steps(MainWindow& window, const QString& out, int& result) {
    static const char* const tabs[] = {"main-devices", "main-variables", "main-formulas",
                                       "main-alarms"};
    std::vector<step> steps{{0, [&window] { window.resize(1000, 560); }}};
    for (int i = 0; i < 4; ++i) {
        steps.push_back({0, [&window, i] { window.ui.tabWidget->setCurrentIndex(i); }});
        steps.push_back({800, [&window, &result, out, i] {
                             if (!save(&window, out + QStringLiteral("/dialog-") +
                                                    QLatin1String(tabs[i]) +
                                                    QStringLiteral(".png")))
                                 result = 1;
                         }});
    }
    return steps;
}

// Every dialog and window of the recorder on the demo bus, opened from its menu item where it
// has one: sensor 2 has V1.4 metadata, sensor 4 settings.
std::vector<step> dialog_steps(MainWindow& window, const demo_adapter& adapter, const QString& out,
                               int& result) {
    auto keep = [&result, out](QWidget* w, const char* name) {
        if (!save(w,
                  out + QStringLiteral("/dialog-") + QLatin1String(name) + QStringLiteral(".png")))
            result = 1;
    };
    // The core has done what a dialog asked of the bus: every setting or answer is in.
    const auto idle = [&window] { return window.core.run_flag.load() == 0; };
    return {
        // The console is open from here on, so that its picture shows the traffic of what
        // follows.
        {0, [&window] { window.ui.actionConsole->trigger(); }},
        {500, [&window] { window.ui.actionStop_Logging->trigger(); }},
        {2000,
         [&window, &adapter] {
             window.ui.tabWidget->setCurrentIndex(0);
             window.comport_dialog->by_id_folder = adapter.folder();
             window.comport_dialog->may_open = [](const QString&) { return true; };
             window.ui.actionComPort->trigger();
             // SDI-12 on COM 3 and the adapter chosen, as a user does before OK (which this
             // leaves unpressed): the dialog says what OK will do.
             logging_config_dialog* dialog = window.comport_dialog;
             dialog->modeComboBox->setCurrentIndex(0);
             dialog->comboBox->setCurrentIndex(2);
             if (dialog->serialDevice_comboBox->count() > 1)
                 dialog->serialDevice_comboBox->setCurrentIndex(1);
         }},
        {1000,
         [&window, keep] {
             keep(window.comport_dialog, "logging-configuration");
             window.comport_dialog->hide();
             window.edit_assoc(2);
         }},
        {1000,
         [&window, keep] {
             keep(window.assoc_dialog, "device-setup");
             window.assoc_dialog->hide();
             window.edit_cfg_dialog->open_device(4);
         }},
        {2000,
         [&window, keep] {
             keep(window.edit_cfg_dialog, "edit-sensor-configuration");
             window.edit_cfg_dialog->hide();
             window.ident_dialog->open_device(2);
         },
         idle},
        {2000,
         [&window, keep] {
             keep(window.ident_dialog, "v14-identification");
             window.ident_dialog->hide();
             window.ui.actionManualCommand->trigger();
             window.manual_dialog->lineEdit->setText(QStringLiteral("2I!"));
             window.manual_dialog->pushButton->click();
         },
         idle},
        {2000,
         [&window, keep] {
             keep(window.manual_dialog, "manual-commands");
             window.manual_dialog->hide();
             window.ui.actionChange_Address->trigger();
         },
         idle},
        {1000,
         [&window, keep] {
             keep(window.address_dialog, "change-address");
             window.address_dialog->hide();
             window.ui.actionGSM->trigger();
         }},
        {1000,
         [&window, keep] {
             keep(window.gsm_dialog, "gsm");
             window.gsm_dialog->hide();
             window.ui.actionForwarding->trigger();
         }},
        {1000,
         [&window, keep] {
             keep(window.forward_dialog, "forwarding");
             window.forward_dialog->hide();
             window.ui.actionConsole->trigger();
         }},
        {1000,
         [&window, keep] {
             keep(window.console, "console");
             window.ui.actionLCD_2[0]->trigger();
         }},
        {1500,
         [&window, keep] {
             keep(window.lcd[0], "lcd-1");
             window.lcd[0]->on_link_menu_stage1(0);
         }},
        {1000,
         [&window, keep] {
             keep(window.lcd[0]->select_dialog, "select-variable");
             window.lcd[0]->select_dialog->hide();
             // The About box runs its own loop: it is saved and closed from inside it.
             QTimer::singleShot(1000, [keep] {
                 if (QWidget* box = QApplication::activeModalWidget()) {
                     keep(box, "about");
                     box->close();
                 }
             });
             window.ui.actionAbout->trigger();
         }},
    };
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_screenshots <output folder> [seconds] [dialogs]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? atoi(argv[2]) : 150;
    const bool dialogs = argc > 3 && QLatin1String(argv[3]) == QLatin1String("dialogs");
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
    const QString address =
        QString::fromLatin1(sim.readLine()).remove(QStringLiteral("listening on ")).trimmed();
    const QString base = home.path() + QStringLiteral("/ORVA50");
    if (QProcess::execute(QStringLiteral(ORVA_BIN_DIR "/tools/make_demo_home/make_demo_home"),
                          {base, address}) != 0)
        return 1;
    qputenv("ORVA_HOME", base.toUtf8());

    // The demo's LCD window and chart 1, with a chart span that suits a few minutes of records.
    write_file(
        base + QStringLiteral("/Config/plotcfg1"),
        "ser1_column=\"7\"\r\nser2_column=\"4\"\r\nxrange=\"5\"\r\nser1_colour=\"12874308\"\r\n"
        "ser2_colour=\"3381759\"\r\nbackground_colour=\"16777215\"\r\n");

    const demo_adapter adapter(home.path() + QStringLiteral("/serial/by-id"));
    variable_table variables;

    sdi12_core core{variables};
    MainWindow window(core);
    window.show();
    std::unique_ptr<chart_window> chart;

    QTimer::singleShot(1000, [&] {
        core.LogInterval = 2; // back to back: a record as soon as the sensors are read
        window.start_logging();
        window.ui.actionLCD->trigger();
        chart = std::make_unique<chart_window>(QStringList{QStringLiteral("p=1")});
        chart->resize(800, 480);
        chart->show();
    });
    int result = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        auto steps = std::make_shared<std::vector<step>>(
            std::vector<step>{{0,
                               [&] {
                                   window.ui.tabWidget->setCurrentIndex(1);
                                   window.resize(1000, 520);
                               }},
                              {1500, [&] {
                                   if (!save(&window, out + QStringLiteral("/recorder.png")) ||
                                       !save(window.lcd[4], out + QStringLiteral("/lcd.png")) ||
                                       !save(chart.get(), out + QStringLiteral("/viewer.png")))
                                       result = 1;
                               }}});
        if (dialogs) {
            for (const auto& more :
                 {tab_steps(window, out, result), dialog_steps(window, adapter, out, result)})
                steps->insert(steps->end(), more.begin(), more.end());
        }
        run_steps(steps, 0, [&] {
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
