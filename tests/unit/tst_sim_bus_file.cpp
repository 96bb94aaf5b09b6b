/*
 * Checks the simulator's bus description reader. Text with a [bus] section and [sensor <address>]
 * sections becomes a bus_config holding sensors with values, options and faults. Bad input yields
 * no config and a message that starts with "line N:", and the file reader puts the path in front
 * of it. The bundled example files must read with a known number of sensors. A sim_bus built from
 * demo_bus.txt is then driven through reply_to, with a command and a time in milliseconds, to
 * check its exact replies.
 */
#include "bus_config_reader.h"
#include "sim_bus.h"
#include "sim_test_bus.h"

#include <QTemporaryDir>
#include <QtTest>

// The metatype declarations let these enums be data-table columns read by QFETCH.
Q_DECLARE_METATYPE(option_type)
Q_DECLARE_METATYPE(fault_kind)

namespace {

// Literal concatenation means ORVA_SOURCE_DIR has to expand to a string literal.
QString examples_dir() {
    return QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples");
}

// value(0) gives a default sensor_config when no sensor was read, so a parse failure shows up as
// default fields in the comparisons rather than a crash.
sensor_config only_sensor(const QByteArray& text) {
    const bus_config config = bus_from_text(text);
    return config.sensors.value(0);
}

// How many values a data reply carries: each starts with its sign.
int value_count(const QByteArray& reply) {
    // Only the signs are counted, so a negative exponent such as "E-3" would add one more.
    return reply.count('+') + reply.count('-');
}

} // namespace

// The bus file: what it says, what it refuses and where, and the bundled examples.
class tst_sim_bus_file : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_a_sensor() {
        const bus_config config = bus_from_text("# a comment\n"
                                                "; another\n"
                                                "\n"
                                                "[bus]\n"
                                                "Seed = 42\n"
                                                "[sensor z]\n"
                                                "ident = \"14ORVA    VWP200 2.1SN2002  \"\n"
                                                "measure_time = 12\n"
                                                "ready_ms = 9000\n"
                                                "count = 2\n"
                                                "concurrent = yes\n"
                                                "per_reply = 1\n"
                                                "value = ramp 2500 -0.5 | FREQ, Hz, a, b\n"
                                                "value = noise 11.8 0.1 decimals=3\n"
                                                "option = XN string SITE A\n"
                                                "option = XU select 1 0=mBar 1=mmH2O\n");
        QCOMPARE(config.seed, 42u);
        QCOMPARE(config.sensors.size(), 1);
        const sensor_config& s = config.sensors.at(0);
        QCOMPARE(s.address, 'z');
        QCOMPARE(s.line, 6);
        // The quotes are removed, and the spaces inside and at the end of the identification are
        // kept.
        QCOMPARE(s.ident, QByteArray("14ORVA    VWP200 2.1SN2002  "));
        QCOMPARE(s.measure_seconds, 12);
        QCOMPARE(s.ready_ms, 9000);
        QCOMPARE(s.announced_count, 2);
        QVERIFY(s.concurrent);
        QCOMPARE(s.values_per_reply, 1);
        QCOMPARE(s.values.size(), 2);
        // A value is "kind base spread", optionally followed by "| identifier, units,
        // description". Everything after the second comma is the description, so "a, b" keeps its
        // comma.
        QCOMPARE(s.values.at(0).kind, value_kind::ramp);
        QCOMPARE(s.values.at(0).base, 2500.0);
        QCOMPARE(s.values.at(0).spread, -0.5);
        QCOMPARE(s.values.at(0).identifier, QByteArray("FREQ"));
        QCOMPARE(s.values.at(0).units, QByteArray("Hz"));
        QCOMPARE(s.values.at(0).description, QByteArray("a, b"));
        QCOMPARE(s.values.at(1).kind, value_kind::noise);
        QCOMPARE(s.values.at(1).decimals, 3);
        // A value without a "|" part has an empty identifier.
        QCOMPARE(s.values.at(1).identifier, QByteArray());
        QCOMPARE(s.options.size(), 2);
        QCOMPARE(s.options.at(0).code, QByteArray("XN"));
        // The type word "string" maps to option_type::text, and the rest of the line, spaces
        // included, is the initial value.
        QCOMPARE(s.options.at(0).type, option_type::text);
        QCOMPARE(s.options.at(0).initial, QByteArray("SITE A"));
        QCOMPARE(s.options.at(1).type, option_type::select);
        // For select, the initial value is the key, and choices takes only the keys of the
        // "key=label" pairs.
        QCOMPARE(s.options.at(1).initial, QByteArray("1"));
        QCOMPARE(s.options.at(1).choices, (QVector<QByteArray>{"0", "1"}));
    }

    // ready_ms and announced_count default to -1, while measure_seconds and values_per_reply
    // default to 0. Without a [bus] section the seed is 1.
    void defaults() {
        const sensor_config s = only_sensor("[sensor 0]\n");
        QCOMPARE(s.measure_seconds, 0);
        QCOMPARE(s.ready_ms, -1);
        QCOMPARE(s.announced_count, -1);
        QVERIFY(!s.concurrent);
        QCOMPARE(s.values_per_reply, 0);
        QCOMPARE(bus_from_text("[sensor 0]\n").seed, 1u);
    }

    // Without decimals= the count comes from how the numbers are written: "fixed 5" gives 0,
    // "12.50 0.3" gives 2 and "2500 -0.25" gives 2. An explicit decimals=1 overrides this.
    void value_decimals_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("decimals");
        QTest::newRow("whole") << QByteArray("fixed 5") << 0;
        QTest::newRow("as the mean is written") << QByteArray("noise 12.50 0.3") << 2;
        QTest::newRow("as the step is written") << QByteArray("ramp 2500 -0.25") << 2;
        QTest::newRow("given") << QByteArray("noise 1 0.25 decimals=1") << 1;
    }
    void value_decimals() {
        QFETCH(QByteArray, line);
        QFETCH(int, decimals);
        QCOMPARE(only_sensor("[sensor 0]\nvalue = " + line + "\n").values.value(0).decimals,
                 decimals);
    }

    // A float option takes its decimals from its written initial value: "+1.000" gives 3. Type
    // words are matched regardless of case, and a command option has no initial value.
    void options_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<option_type>("type");
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<int>("decimals");
        QTest::newRow("label") << QByteArray("XS label SN4004") << option_type::label
                               << QByteArray("SN4004") << 0;
        QTest::newRow("float") << QByteArray("XG float +1.000") << option_type::float_number
                               << QByteArray("+1.000") << 3;
        QTest::newRow("string") << QByteArray("XN string SITE-A") << option_type::text
                                << QByteArray("SITE-A") << 0;
        QTest::newRow("command") << QByteArray("XR command") << option_type::command << QByteArray()
                                 << 0;
        QTest::newRow("types in capitals")
            << QByteArray("XR COMMAND") << option_type::command << QByteArray() << 0;
    }
    void options() {
        QFETCH(QByteArray, line);
        QFETCH(option_type, type);
        QFETCH(QByteArray, initial);
        QFETCH(int, decimals);
        const option_config option =
            only_sensor("[sensor 0]\noption = " + line + "\n").options.value(0);
        QCOMPARE(option.type, type);
        QCOMPARE(option.initial, initial);
        QCOMPARE(option.decimals, decimals);
    }

    // A fault is "kind [amount] [on kinds] [every n]". Without "on" it applies to kind_all, and
    // without "every" to every command (1). The kinds form a bit set, so "data, measure" is
    // kind_data | kind_measure.
    void faults_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<fault_kind>("kind");
        QTest::addColumn<int>("amount");
        QTest::addColumn<unsigned>("kinds");
        QTest::addColumn<int>("every");
        QTest::newRow("silent") << QByteArray("silent") << fault_kind::silent << 0
                                << unsigned(kind_all) << 1;
        QTest::newRow("slow") << QByteArray("slow 40") << fault_kind::slow << 40
                              << unsigned(kind_all) << 1;
        QTest::newRow("garbage on data") << QByteArray("garbage on data") << fault_kind::garbage
                                         << 0 << unsigned(kind_data) << 1;
        QTest::newRow("overlong, two kinds, every 3")
            << QByteArray("overlong 500 on data, measure every 3") << fault_kind::overlong << 500
            << unsigned(kind_data | kind_measure) << 3;
        QTest::newRow("drop every 2")
            << QByteArray("drop every 2") << fault_kind::drop << 0 << unsigned(kind_all) << 2;
    }
    void faults() {
        QFETCH(QByteArray, line);
        QFETCH(fault_kind, kind);
        QFETCH(int, amount);
        QFETCH(unsigned, kinds);
        QFETCH(int, every);
        const fault_config fault =
            only_sensor("[sensor 0]\nfault = " + line + "\n").faults.value(0);
        QCOMPARE(fault.kind, kind);
        QCOMPARE(fault.amount, amount);
        QCOMPARE(fault.kinds, kinds);
        QCOMPARE(fault.every, every);
    }

    // Each message is matched only as a prefix, so the reader may add detail after it. Line
    // numbers count from 1 and include blank and comment lines.
    void refuses_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no sensors")
            << QByteArray("[bus]\nseed = 1\n") << "no [sensor <address>] section";
        QTest::newRow("unknown section")
            << QByteArray("[sensors 1]\n") << "line 1: '[sensors 1]' is no section";
        QTest::newRow("no address")
            << QByteArray("[sensor *]\n") << "line 1: '[sensor *]' is no section";
        // The duplicate is reported at the second section, and the message names the first
        // section's line.
        QTest::newRow("sensor twice") << QByteArray("[sensor 1]\n\n[sensor 1]\n")
                                      << "line 3: sensor 1 is there twice (first at line 1)";
        QTest::newRow("key before a section") << QByteArray("ident = x\n[sensor 1]\n")
                                              << "line 1: key 'ident' before any [sensor] section";
        QTest::newRow("unknown key")
            << QByteArray("[sensor 1]\nidnet = x\n") << "line 2: unknown key 'idnet'";
        QTest::newRow("unknown bus key") << QByteArray("[bus]\nspeed = 1\n[sensor 1]\n")
                                         << "line 2: unknown key 'speed' in [bus]";
        QTest::newRow("seed no number")
            << QByteArray("[bus]\nseed = x\n[sensor 1]\n") << "line 2: seed is a whole number";
        QTest::newRow("no equals sign")
            << QByteArray("[sensor 1]\nident\n") << "line 2: expected key = value";
        // measure_time is written as ttt, so 999 is the largest accepted value.
        QTest::newRow("ttt too large") << QByteArray("[sensor 1]\nmeasure_time = 1000\n")
                                       << "line 2: measure_time is 0 to 999";
        // count is written with at most two digits, so 99 is the largest accepted value.
        QTest::newRow("count too large")
            << QByteArray("[sensor 1]\ncount = 100\n") << "line 2: count is 0 to 99";
        QTest::newRow("concurrent maybe")
            << QByteArray("[sensor 1]\nconcurrent = maybe\n") << "line 2: concurrent is yes or no";
        QTest::newRow("value kind") << QByteArray("[sensor 1]\nvalue = nosie 1 2\n")
                                    << "line 2: unknown value kind 'nosie'";
        QTest::newRow("ramp without step")
            << QByteArray("[sensor 1]\nvalue = ramp 1\n") << "line 2: ramp needs two numbers";
        QTest::newRow("value no number")
            << QByteArray("[sensor 1]\nvalue = fixed one\n") << "line 2: 'one' is not a number";
        QTest::newRow("decimals too many") << QByteArray("[sensor 1]\nvalue = fixed 1 decimals=9\n")
                                           << "line 2: 'decimals=9' is not understood";
        QTest::newRow("metadata without units")
            << QByteArray("[sensor 1]\nvalue = fixed 1 | TEMP\n")
            << "line 2: metadata is identifier,units";
        // A one-letter code is refused; every code accepted in these tests is two letters starting
        // with X.
        QTest::newRow("option code")
            << QByteArray("[sensor 1]\noption = G float 1\n") << "line 2: option code 'G'";
        QTest::newRow("option type") << QByteArray("[sensor 1]\noption = XG double 1\n")
                                     << "line 2: unknown option type 'double'";
        QTest::newRow("float without value") << QByteArray("[sensor 1]\noption = XG float\n")
                                             << "line 2: a float option needs its value";
        QTest::newRow("select value not a choice")
            << QByteArray("[sensor 1]\noption = XU select 2 0 1\n")
            << "line 2: value '2' is not one of the choices";
        QTest::newRow("command with value") << QByteArray("[sensor 1]\noption = XR command 1\n")
                                            << "line 2: a command option takes no value";
        QTest::newRow("option twice")
            << QByteArray("[sensor 1]\noption = XR command\noption = XR command\n")
            << "line 3: option 'XR' is there twice";
        QTest::newRow("fault kind")
            << QByteArray("[sensor 1]\nfault = mute\n") << "line 2: unknown fault 'mute'";
        QTest::newRow("slow without time")
            << QByteArray("[sensor 1]\nfault = slow\n") << "line 2: slow needs the milliseconds";
        QTest::newRow("fault on what") << QByteArray("[sensor 1]\nfault = silent on reads\n")
                                       << "line 2: 'reads' is not a list";
        // every must be at least 1; 0 is refused.
        QTest::newRow("every zero") << QByteArray("[sensor 1]\nfault = silent every 0\n")
                                    << "line 2: every takes a whole number";
        QTest::newRow("silent takes no amount")
            << QByteArray("[sensor 1]\nfault = silent 5\n") << "line 2: '5' is not understood here";
    }
    // read_bus_config returns an empty optional on failure and writes the message through the
    // pointer.
    void refuses() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QString message;
        QVERIFY(!read_bus_config(text, &message));
        QVERIFY2(message.startsWith(error), qPrintable(message));
    }

    void file_errors_name_the_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.txt"));
        QString message;
        QVERIFY(!read_bus_config_file(path, &message));
        QVERIFY2(message.startsWith(path + QStringLiteral(": ")), qPrintable(message));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[sensor 1]\nvalue = fixed\n");
        file.close();
        QVERIFY(!read_bus_config_file(path, &message));
        QVERIFY2(message.startsWith(path + QStringLiteral(": line 2: ")), qPrintable(message));
    }

    // These counts must follow any edit to the bundled example files.
    void examples_read_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sensors");
        QTest::newRow("demo") << "demo_bus.txt" << 4;
        QTest::newRow("faulty") << "faulty_bus.txt" << 14;
    }
    void examples_read() {
        QFETCH(QString, file);
        QFETCH(int, sensors);
        QString message;
        const std::optional<bus_config> config =
            read_bus_config_file(examples_dir() + QLatin1Char('/') + file, &message);
        QVERIFY2(config, qPrintable(message));
        QCOMPARE(config->sensors.size(), sensors);
    }

    // Simulated replies end in "\r\n", and every reply starts with the sensor's address.
    void demo_bus_answers_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        // The bundled description files find the demo sensors by these identifications.
        QTest::newRow("1 ident") << QByteArray("1I!")
                                 << QByteArray("114ORVA    TEMP01 1.0SN1001\r\n");
        QTest::newRow("2 ident") << QByteArray("2I!")
                                 << QByteArray("214ORVA    VWP200 2.1SN2002\r\n");
        QTest::newRow("3 ident") << QByteArray("3I!")
                                 << QByteArray("314ORVA    MULTI6 1.0SN3003\r\n");
        QTest::newRow("4 ident") << QByteArray("4I!")
                                 << QByteArray("414ORVA    OPTS01 1.0SN4004\r\n");
        QTest::newRow("1 measure") << QByteArray("1M!") << QByteArray("10011\r\n");
        QTest::newRow("2 measure") << QByteArray("2M!") << QByteArray("20013\r\n");
        // Sensor 3 answers C in the atttnn form and M in the atttn form, with the same six values.
        QTest::newRow("3 concurrent") << QByteArray("3C!") << QByteArray("300206\r\n");
        QTest::newRow("3 measure") << QByteArray("3M!") << QByteArray("30026\r\n");
        QTest::newRow("4 measure") << QByteArray("4M!") << QByteArray("40011\r\n");
        QTest::newRow("1 metadata")
            << QByteArray("1IM_001!") << QByteArray("1,TEMP,degC,water temperature;\r\n");
        QTest::newRow("2 metadata 3")
            << QByteArray("2IM_003!") << QByteArray("2,PRES,kPa,pore water pressure;\r\n");
        QTest::newRow("4 serial number") << QByteArray("4XS!") << QByteArray("4SN4004\r\n");
        QTest::newRow("4 gain") << QByteArray("4XG!") << QByteArray("4+1.000\r\n");
        // Writing the gain changes the stored value, and the reply keeps the three decimals of the
        // initial "+1.000".
        QTest::newRow("4 gain written") << QByteArray("4XG1.25!") << QByteArray("4+1.250\r\n");
        QTest::newRow("4 site") << QByteArray("4XN!") << QByteArray("4SITE-A\r\n");
        QTest::newRow("4 site written") << QByteArray("4XNSITE-B!") << QByteArray("4SITE-B\r\n");
        QTest::newRow("4 units") << QByteArray("4XU!") << QByteArray("40\r\n");
        // Writing a select option with a listed key changes what later reads return.
        QTest::newRow("4 units written") << QByteArray("4XU1!") << QByteArray("41\r\n");
        QTest::newRow("4 reset") << QByteArray("4XR!") << QByteArray("4\r\n");
    }
    // A fresh sim_bus is built for each row at time 0, so option writes in one row never reach
    // another.
    void demo_bus_answers() {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QString message;
        const std::optional<bus_config> config =
            read_bus_config_file(examples_dir() + QStringLiteral("/demo_bus.txt"), &message);
        QVERIFY2(config, qPrintable(message));
        sim_bus bus(*config);
        QCOMPARE(reply_to(bus, command, 0), reply);
    }

    // The times are in milliseconds and increase through the test. Sensor 2 announces 1 second
    // ("20013"), so D0 at 1000 follows M at 0. Sensor 3 announces 2 seconds from 2000, so its six
    // values are read at 4000 as two replies of three. Sensor 1 is measured at 5000 and read at
    // 6000.
    void demo_bus_values() {
        const std::optional<bus_config> config =
            read_bus_config_file(examples_dir() + QStringLiteral("/demo_bus.txt"), nullptr);
        QVERIFY(config);
        sim_bus bus(*config);
        reply_to(bus, "2M!", 0);
        const QByteArray piezometer = reply_to(bus, "2D0!", 1000);
        // The first and third of sensor 2's three values are checked exactly. The middle one is
        // checked only to "+11." because it varies.
        QVERIFY2(piezometer.startsWith("2+2500.0+11.") && piezometer.endsWith("+120.0\r\n"),
                 piezometer.constData());
        reply_to(bus, "3C!", 2000);
        const QByteArray first = reply_to(bus, "3D0!", 4000);
        const QByteArray second = reply_to(bus, "3D1!", 4000);
        QCOMPARE(value_count(first), 3);
        QCOMPARE(value_count(second), 3);
        reply_to(bus, "1M!", 5000);
        const QByteArray water = reply_to(bus, "1D0!", 6000);
        // mid(1) drops the address and trimmed() drops "\r\n", so this assumes the reply holds
        // exactly one value.
        const double temperature = water.mid(1).trimmed().toDouble();
        QVERIFY2(temperature >= 12.2 && temperature <= 12.8, water.constData());
    }
};

QTEST_GUILESS_MAIN(tst_sim_bus_file)
#include "tst_sim_bus_file.moc"
