// Prepares a folder tree for the live demo: the recorder talks to the bus simulator's demo bus
// over TCP, with the sensors bound to their descriptions, a formula column and alarm levels.
//   make_demo_home <base folder> <host:port of the simulator> [<host:port of an MQTT broker>]
// The configuration is rewritten every time (the simulator's port changes); the variable list
// only when missing, so names, formulas and levels the user changed survive the next demo.
// With a broker, forwarding is switched on for the station "demo" (topic prefix "orva");
// without one it is switched off, the forwarding settings being rewritten like the
// configuration.

#include "bundled_devices.h"
#include "folders.h"
#include "forward_settings.h"
#include "parse_vars_cfg.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

struct demo_device {
    int index;         // slot of the address
    const char* ident; // the identification line as the sensor sends it
    const char* file;  // description
    int start_col;
};

const demo_device devices[] = {
    {1, "114ORVA    TEMP01 1.0SN1001\r", "orva_temp01.xml", 3},     // D
    {2, "214ORVA    VWP200 2.1SN2002\r", "orva_vwp200.xml", 4},     // E..G
    {3, "314ORVA    MULTI6 1.0SN3003\r", "orva_multi6_seq.xml", 7}, // H..M
    {4, "414ORVA    OPTS01 1.0SN4004\r", "orva_opts01.xml", 13},    // N
};

struct demo_column {
    int col;
    const char* name;
    const char* units;
    const char* formula;
    const char* levels[4]; // alarm low, alarm high, alert low, alert high
};

const demo_column columns[] = {
    {3, "Water temp", "degC", "", {"", "12.8", "", "12.65"}},
    // The frequency falls as the pressure rises: alert, then alarm, within minutes of logging.
    {4, "VW freq", "Hz", "", {"2495", "", "2497.5", ""}},
    {5, "VW temp", "degC", "", {"", "", "", ""}},
    {6, "Pore pressure", "kPa", "", {"", "", "", ""}},
    {7, "Air temp 1", "degC", "", {"", "", "", ""}},
    {8, "Air temp 2", "degC", "", {"", "", "", ""}},
    {9, "Humidity", "%", "", {"", "", "", ""}},
    {10, "Air pressure", "hPa", "", {"", "", "", ""}},
    {11, "Battery", "V", "", {"11.5", "", "12.2", ""}},
    {12, "Status", "-", "", {"", "", "", ""}},
    {13, "Level", "mBar", "", {"45", "65", "50", "60"}},
    // Pressure head of the piezometer: kPa to metres of water.
    {14, "Head", "m", "=G*0.10197", {"", "13", "", "12.6"}},
};

// Writes a settings file of the demo unless the user has one (kept across demo runs).
bool write_if_missing(const QString& path, const QByteArray& text) {
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Files written by the DOM writer keep one attribute order from run to run.
    qSetGlobalQHashSeed(0);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: make_demo_home <base folder> <host:port> [<broker host:port>]\n");
        return 2;
    }
    qputenv("ORVA_HOME", argv[1]);
    if (!ensure_folder_tree()) {
        std::fprintf(stderr, "make_demo_home: cannot make the folders under %s\n", argv[1]);
        return 1;
    }
    install_missing_files(bundled_devices_folder());

    variable_table variables;
    sdi12_core core{variables};
    core.set_port_text(QString::fromLocal8Bit(argv[2]));
    core.PortNo = 0;
    core.CommMode = 5;
    core.LogInterval = 10;
    core.ScanPause = 0;
    core.set_log_file_name(QStringLiteral("demo.csv"));
    core.devices.with([](sdi12_core::device_model& d) {
        for (const demo_device& dev : devices) {
            d.list[dev.index].ident = QString::fromLatin1(dev.ident);
            d.list[dev.index].cfg_file = QString::fromLatin1(dev.file);
            d.list[dev.index].start_col = dev.start_col;
        }
    });
    if (core.write_core_config() != 0) {
        std::fprintf(stderr, "make_demo_home: cannot write the configuration\n");
        return 1;
    }

    parse_vars_cfg vars(variables);
    vars.path = folder_path(QStringLiteral("varlist.xml"), config_folder);
    if (!QFileInfo::exists(vars.path)) {
        variables.with([](QVector<var_itm>& table) {
            reset_var_table(table, default_column_count);
            for (const demo_column& c : columns) {
                var_itm& v = table[c.col];
                v.name = QString::fromLatin1(c.name);
                v.units = QString::fromLatin1(c.units);
                v.formula = QString::fromLatin1(c.formula);
                v.alarm0 = QString::fromLatin1(c.levels[0]);
                v.alarm1 = QString::fromLatin1(c.levels[1]);
                v.alarm2 = QString::fromLatin1(c.levels[2]);
                v.alarm3 = QString::fromLatin1(c.levels[3]);
            }
        });
        if (vars.save() != 0) {
            std::fprintf(stderr, "make_demo_home: cannot write the variable list\n");
            return 1;
        }
    }
    // View > LCD: water temperature, piezometer frequency, pore pressure and head in a 2 x 2 grid,
    // with green digits so that alarms (red) and alerts (yellow) stand out.
    bool ok = write_if_missing(
        folder_path(QStringLiteral("lcd1.xml"), config_folder),
        "<!DOCTYPE Config>\n<main>\n <layout x=\"60\" y=\"60\" w=\"560\" h=\"380\"/>\n"
        " <colours lcd=\"#00a050\"/>\n <config number=\"34\" show_titles=\"1\" show_units=\"1\"/>\n"
        " <lcd index=\"3\"/>\n <lcd index=\"4\"/>\n <lcd index=\"6\"/>\n <lcd "
        "index=\"14\"/>\n</main>\n");
    // View > Chart 1: pore pressure on the left axis, water temperature on the right, 15 minutes.
    ok = write_if_missing(folder_path(QStringLiteral("plotcfg1"), config_folder),
                          "ser1_column=\"7\"\r\nser2_column=\"4\"\r\nxrange=\"15\"\r\nser1_colour="
                          "\"12874308\"\r\n"
                          "ser2_colour=\"3381759\"\r\nbackground_colour=\"16777215\"\r\n") &&
         ok;
    if (!ok) {
        std::fprintf(stderr, "make_demo_home: cannot write the LCD or chart settings\n");
        return 1;
    }
    forward_settings forward;
    forward.station = QStringLiteral("demo");
    if (argc == 4 && argv[3][0] != '\0') {
        const QString broker = QString::fromLocal8Bit(argv[3]);
        forward.enabled = true;
        forward.host = broker.section(QLatin1Char(':'), 0, 0);
        forward.port =
            broker.contains(QLatin1Char(':')) ? broker.section(QLatin1Char(':'), 1).toInt() : 1883;
    }
    if (write_forward_settings(forward_settings_path(), forward) != 0) {
        std::fprintf(stderr, "make_demo_home: cannot write the forwarding settings\n");
        return 1;
    }
    return 0;
}
