/*
 * Checks the device description files shipped with the program. Each one must parse into the
 * expected cells, titles, timing and options. The association file must offer the right
 * description for each demo ident and name only shipped files. Installing must copy the files into
 * Devices without replacing one the user already has. One logging cycle on a simulated bus must
 * then read every demo sensor into its own columns. Two helpers support the tests: one reads a
 * shipped file by name, and one counts the columns that a device's logging steps reach.
 */
#include "assoc_file.h"
#include "bundled_devices.h"
#include "column_letters.h"
#include "core_test_access.h"
#include "device_descriptions.h"
#include "folders.h"
#include "parse_dev_cfg.h"
#include "sdi12_core.h"
#include "sim_bus_rig.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

namespace {

// An unreadable or missing file gives an empty array, which callers test for or hand on to a parse
// that then fails.
QByteArray bundled(const QString& name) {
    QFile file(bundled_devices_folder() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The columns a device's logging steps reach, relative to its first column (as the logging
// program is built: a cell moves to that column, a title names the column and moves on).
int columns_reached(const idev& device) {
    // col is relative to the device's first column, and reached is the highest column a titled
    // step has filled.
    int col = 0;
    int reached = 0;
    for (const dev_log& step : device.logs) {
        // A negative cell leaves the step in the current column.
        if (step.cell >= 0)
            col = step.cell;
        // A titled step fills the current column and then moves to the next one. For example, a
        // step at cell 0 followed by three titled steps reaches 3.
        if (!step.title.isEmpty()) {
            ++col;
            reached = qMax(reached, col);
        }
    }
    return reached;
}

// The demo bus as the simulator plays it: what each sensor kind answers.
struct demo_sensor {
    char address;
    const char* file;
    int start_col;
};
// The start columns leave no gaps: 3 + 1 value = 4, 4 + 3 = 7, 7 + 6 = 13, 13 + 1 = 14. That
// matches the twelve titles that demo_bus_logging_cycle expects from column 3 on.
const demo_sensor demo_bus[] = {
    {'1', "orva_temp01.xml", 3},     // D
    {'2', "orva_vwp200.xml", 4},     // E..G
    {'3', "orva_multi6.xml", 7},     // H..M
    {'4', "orva_opts01.xml", 13},    // N
    {'5', "generic_1value.xml", 14}, // O
};

// The same sensors as the simulator plays them, with fixed values.
const char demo_bus_file[] = "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
                             "value = fixed 21.5\n"
                             "[sensor 2]\nident = 14ORVA    VWP200 2.1SN2002\nmeasure_time = 1\n"
                             "value = fixed 1234.5\nvalue = fixed 12.25\nvalue = fixed -101.3\n"
                             "[sensor 3]\nident = 14ORVA    MULTI6 1.0SN3003\nmeasure_time = 2\n"
                             "concurrent = yes\nper_reply = 3\nvalue = fixed 1\nvalue = fixed 2\n"
                             "value = fixed 3\nvalue = fixed 4\nvalue = fixed 5\nvalue = fixed 6\n"
                             "[sensor 4]\nident = 14ORVA    OPTS01 1.0SN4004\nmeasure_time = 1\n"
                             "value = fixed 42\n"
                             "[sensor 5]\nident = 14ORVA    OTHER1 1.0SN5005\nmeasure_time = 1\n"
                             "value = fixed -0.5\n";

} // namespace

class tst_bundled_devices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a file, its cell count, the titles its steps carry in order, and how many
    // options it has.
    void every_description_loads_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("options");
        QTest::newRow("temp01") << "orva_temp01.xml" << 1 << QStringList{"Temp"} << 0;
        QTest::newRow("vwp200") << "orva_vwp200.xml" << 3 << QStringList{"Freq", "Temp", "Press"}
                                << 0;
        QTest::newRow("multi6") << "orva_multi6.xml" << 6
                                << QStringList{"V1", "V2", "V3", "V4", "V5", "V6"} << 0;
        QTest::newRow("multi6 sequential")
            << "orva_multi6_seq.xml" << 6 << QStringList{"V1", "V2", "V3", "V4", "V5", "V6"} << 0;
        QTest::newRow("opts01") << "orva_opts01.xml" << 1 << QStringList{"Value"} << 5;
        QTest::newRow("generic") << "generic_1value.xml" << 1 << QStringList{"Value"} << 0;
    }
    void every_description_loads() {
        QFETCH(QString, file);
        QFETCH(int, cells);
        QFETCH(QStringList, titles);
        QFETCH(int, options);
        idev device;
        // Parsing must succeed and fill in a description. Every bundled file is then expected to
        // use a wait and a retry time of 200.
        QVERIFY(parse_dev_cfg::apply_description(bundled(file), device));
        QVERIFY(!device.description.isEmpty());
        QCOMPARE(device.cells, cells);
        QCOMPARE(device.waittime, 200);
        QCOMPARE(device.retrytime, 200);
        QCOMPARE(device.options.size(), options);
        QStringList read_titles;
        for (const dev_log& step : qAsConst(device.logs)) {
            if (!step.title.isEmpty())
                read_titles << step.title;
            // Every step's command is empty, begins with 'a', or is one of the two keywords
            // WAITRESP and START.
            QVERIFY2(step.cmd.isEmpty() || step.cmd.startsWith(QLatin1Char('a')) ||
                         step.cmd == QLatin1String("WAITRESP") ||
                         step.cmd == QLatin1String("START"),
                     qPrintable(step.cmd));
        }
        QCOMPARE(read_titles, titles);
        // The titles must fill exactly the device's cells. For example, multi6's six titles reach
        // column 6, which equals its cells value.
        QCOMPARE(columns_reached(device), cells);
        QVERIFY(device.logs.first().cell == 0); // values start at the device's first column
    }

    void options_of_the_settings_sensor() {
        idev device;
        QVERIFY(parse_dev_cfg::apply_description(bundled("orva_opts01.xml"), device));
        QStringList options;
        for (const dev_opt& o : qAsConst(device.options))
            options << QStringList{o.type,
                                   o.description,
                                   o.read,
                                   o.write,
                                   o.default_value,
                                   o.opts.join(QLatin1Char(',')),
                                   o.vals.join(QLatin1Char(','))}
                           .join(QLatin1Char('|'));
        // Each option is flattened to type|description|read|write|default|opts|vals, so empty
        // fields show as adjacent bars. For example, the label has only a read command.
        QCOMPARE(
            options,
            (QStringList{"LABEL|Serial number|aXS!||||", "FLOAT|Gain|aXG!|aXG#!|1.0||",
                         "STRING|Site name|aXN!|aXN#!|||",
                         "SELECT|Units|aXU!|aXU#!|mBar|0,1|mBar,mmH2O", "CMD|Reset||aXR!|||"}));
    }

    void association_binds_each_demo_ident_data() {
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("file");
        QTest::newRow("TEMP01") << "113ORVA    TEMP01100SN0001"
                                << "orva_temp01.xml";
        QTest::newRow("VWP200") << "213ORVA    VWP200100SN0002"
                                << "orva_vwp200.xml";
        QTest::newRow("MULTI6") << "313ORVA    MULTI6100SN0003"
                                << "orva_multi6_seq.xml"; // the concurrent form comes second
        QTest::newRow("OPTS01") << "413ORVA    OPTS01100SN0004"
                                << "orva_opts01.xml";
        // An ident that matches no entry, and an empty ident, both fall back to the generic
        // description.
        QTest::newRow("unknown sensor") << "513ACME    LEVEL 200"
                                        << "generic_1value.xml";
        QTest::newRow("no ident") << ""
                                  << "generic_1value.xml";
    }
    void association_binds_each_demo_ident() {
        QFETCH(QString, ident);
        QFETCH(QString, file);
        // All entries are read from the shipped association file, then narrowed to those offered
        // for this ident.
        const QVector<assoc_entry> entries = read_assoc_entries(bundled("devassoc.xml"));
        const QVector<assoc_entry> offered = assoc_candidates(entries, ident);
        // A new device (no file yet) is offered its own description first, and always the
        // generic one too.
        QCOMPARE(offered.value(shown_candidate(offered, QString())).file, file);
        // Whatever else is offered, the generic description ends the list.
        QCOMPARE(offered.last().file, QStringLiteral("generic_1value.xml"));
    }

    void every_associated_file_is_bundled() {
        const QVector<assoc_entry> entries = read_assoc_entries(bundled("devassoc.xml"));
        // There are six entries, and each must name a file that is shipped and non-empty and carry
        // a name of its own.
        QCOMPARE(entries.size(), 6);
        for (const assoc_entry& e : entries) {
            QVERIFY2(!bundled(e.file).isEmpty(), qPrintable(e.file));
            QVERIFY(!e.name.isEmpty());
        }
    }

    void installed_into_devices_without_overwriting() {
        test_home home;
        home.write(QStringLiteral("Devices/orva_temp01.xml"), "<mine/>");
        // The return value counts the files copied. The user's own orva_temp01.xml is kept byte
        // for byte, and a second run copies nothing.
        QCOMPARE(install_missing_files(bundled_devices_folder()), 6);
        QCOMPARE(home.read(QStringLiteral("Devices/orva_temp01.xml")), QByteArray("<mine/>"));
        QCOMPARE(home.read(QStringLiteral("Devices/devassoc.xml")), bundled("devassoc.xml"));
        QCOMPARE(install_missing_files(bundled_devices_folder()), 0);
    }

    void demo_bus_logging_cycle() {
        // The bundled descriptions drive the engine through one logging cycle against the
        // simulator's sensors, on the manual clock.
        sim_bus_rig rig(demo_bus_file);
        // The descriptions must be in Devices before load_all_device_descriptions reads them. The
        // steps run in order: install, bind files and columns, load, build the program, log.
        install_missing_files(bundled_devices_folder());
        sdi12_core& core = rig.drv.core;
        core.devices.with([](sdi12_core::device_model& d) {
            for (const demo_sensor& s : demo_bus) {
                // address_to_index turns the bus address character into the device's slot in list.
                idev& dev = d.list[address_to_index(QChar(s.address))];
                dev.cfg_file = QString::fromLatin1(s.file);
                dev.start_col = s.start_col;
            }
        });
        load_all_device_descriptions(core);
        core.build_log_program();
        // Logs exactly one record on the manual clock; a false result means the cycle did not
        // complete.
        QVERIFY(rig.log_records(1));

        // The other devices are read while the concurrent measurement runs.
        QCOMPARE(rig.heard, (QByteArrayList{"1M!", "1D0!", "2M!", "2D0!", "3C!", "4M!", "4D0!",
                                            "5M!", "5D0!", "3D0!", "3D1!"}));
        // A copy of the variable table, taken after the cycle, from which titles and values are
        // read.
        const QVector<var_itm> table = rig.drv.variables.copy();
        const QStringList expected_titles = {"Temp(1)", "Freq(2)", "Temp(2)",  "Press(2)",
                                             "V1(3)",   "V2(3)",   "V3(3)",    "V4(3)",
                                             "V5(3)",   "V6(3)",   "Value(4)", "Value(5)"};
        const QVector<double> expected_values = {21.5, 1234.5, 12.25, -101.3, 1,  2,
                                                 3,    4,      5,     6,      42, -0.5};
        // Device columns start at index 3, so expected entry i is compared with table entry 3 + i.
        // Titles carry the device address in brackets.
        for (int i = 0; i < expected_values.size(); ++i) {
            QCOMPARE(table.at(3 + i).title, expected_titles.at(i));
            QCOMPARE(table.at(3 + i).value, expected_values.at(i));
        }
        // Any retry, timeout, error or stray reply on the console fails the test and shows the
        // line.
        for (const QString& line : rig.drv.lines()) {
            QVERIFY2(!line.contains(QLatin1String("RETRY")) &&
                         !line.contains(QLatin1String("TIMEOUT")) &&
                         !line.contains(QLatin1String("Error")) &&
                         !line.contains(QLatin1String("Stray")),
                     qPrintable(line));
        }
        // The record ends at the last column of the last device, the values as sent.
        QVERIFY(rig.log().endsWith(
            ",21.500000,1234.500000,12.250000,-101.300000,1.000000,2.000000,3.000000,"
            "4.000000,5.000000,6.000000,42.000000,-0.500000\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_bundled_devices)
#include "tst_bundled_devices.moc"
