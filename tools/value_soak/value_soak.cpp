// value_soak: logs every sensor of a simulator bus file for a while with the recorder's core, then
// checks every logged value against what the simulator's sensors sent. A value is right when
// it is "nan" or when the values of its sensor in its record are those of one measurement of
// that sensor, later than the measurement of the record before, each in its own column.
//
//   value_soak [--minutes 20] [--interval 5] [--keep DIR] bus-file
//
// Each sensor gets a description of its own (aM!, the wait for the service request and aD0!;
// aC! in a section of its own for a concurrent sensor; aMC! or aCC! for a sensor with a badcrc
// fault), in consecutive columns from D. Sensors
// with a drop fault are left out: they end the connection that the others share. Prints the
// figures; exit status 1 when a logged value is not one its sensor sent for that cell.

#include "bus_config_reader.h"
#include "device_descriptions.h"
#include "parse_dev_cfg.h"
#include "record_text.h"
#include "reply_match.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <map>

namespace {

// first_column counts from 0 at A, so 3 is column D; values is the number of columns the sensor
// takes from there.
struct soak_sensor {
    char address = 0;
    int values = 0;
    int first_column = 0;
    bool concurrent = false;
    bool crc = false; // its data are asked for with a CRC (a sensor with a badcrc fault)
};

// What one sensor said about one measurement: its values by place (0 = the first value).
struct measurement {
    bool crc = false;
    std::map<int, QVector<double>> data;  // aDn! index -> values of that reply
    std::map<int, QVector<int>> decimals; // ... and the decimals each was sent with
    // std::map iterates by ascending aDn! index, so aD0!'s values come first. Two values in aD0!
    // and one in aD1! give three values in that order.
    QVector<double> values() const {
        QVector<double> all;
        for (const auto& [index, part] : data)
            all += part;
        return all;
    }
    QVector<int> all_decimals() const {
        QVector<int> all;
        for (const auto& [index, part] : decimals)
            all += part;
        return all;
    }
};

// The cells attribute holds the number of values, and each value gets one log element titled V1,
// V2 and so on. Only the first element carries cell 0 and the measure command. For example, a
// sequential sensor with two values gives V1 with cmd="aM!", then V2, then WAITRESP and aD0!.
QByteArray description_of(const soak_sensor& s) {
    QByteArray xml = "<!DOCTYPE DeviceConfig>\n<device>\n <main description=\"soak sensor\" "
                     "cells=\"" +
                     QByteArray::number(s.values) + "\"/>\n";
    for (int i = 0; i < s.values; ++i) {
        xml += " <log";
        if (i == 0)
            xml += " cell=\"0\"";
        xml += " title=\"V" + QByteArray::number(i + 1) + "\"";
        if (i == 0)
            xml += QByteArray(" cmd=\"a") + (s.concurrent ? "C" : "M") + (s.crc ? "C" : "") + "!\"";
        xml += "/>\n";
    }
    if (s.concurrent)
        xml += " <log cell=\"0\" cmd=\"aD0!\"/>\n <log cmd=\"START\"/>\n";
    else
        xml += " <log cmd=\"WAITRESP\"/>\n <log cmd=\"aD0!\"/>\n";
    return xml + "</device>\n";
}

// The text the sim's trace escapes: \r, \n and \xNN.
QByteArray unescape(const QByteArray& text) {
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 1 < text.size()) {
            const char c = text.at(i + 1);
            if (c == 'r' || c == 'n') {
                out += c == 'r' ? '\r' : '\n';
                ++i;
                continue;
            }
            // i + 3 < size makes sure both hex digits are there. A trailing "\x4" is copied as
            // plain text, backslash included.
            if (c == 'x' && i + 3 < text.size()) {
                out += static_cast<char>(text.mid(i + 2, 2).toInt(nullptr, 16));
                i += 3;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// "== <command> <reply>" lines of the trace: the measurements of every sensor, in order.
std::map<char, std::vector<measurement>> read_trace(const QString& path) {
    std::map<char, std::vector<measurement>> by_sensor;
    QFile file(path);
    // If the file cannot be opened, atEnd is true at once and an empty map comes back.
    file.open(QIODevice::ReadOnly);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.startsWith("== "))
            continue;
        const int space = line.indexOf(' ', 3);
        const QByteArray command = unescape(line.mid(3, space - 3));
        const QByteArray reply = unescape(line.mid(space + 1));
        const command_shape shape = shape_of(command);
        // Indexing the map creates an empty list for every address seen, whatever the command's
        // kind.
        std::vector<measurement>& list = by_sensor[shape.address];
        if (shape.kind == command_shape::measure || shape.kind == command_shape::concurrent) {
            measurement m;
            m.crc = shape.crc;
            list.push_back(m);
        } else if (shape.kind == command_shape::data && !list.empty()) {
            // mid(1) drops the address character; for a measurement asked with a CRC, the last
            // three characters, the CRC, are cut off too.
            QByteArray values = reply.mid(1);
            if (list.back().crc)
                values.chop(3);
            QVector<double> parsed;
            QVector<int> decimals;
            // Only the first parsed reply for each aDn! index is kept, so a repeated request
            // cannot replace it. Data replies that come before any measurement of that sensor are
            // ignored.
            if (read_values(values, parsed, &decimals) && !list.back().data.count(shape.index)) {
                list.back().data[shape.index] = parsed;
                list.back().decimals[shape.index] = decimals;
            }
        }
    }
    return by_sensor;
}

// values counts logged cells that are not "nan", missing counts those that are, and wrong holds
// one line per sensor and record that no measurement matched.
struct check_result {
    int records = 0;
    int values = 0;
    int missing = 0;
    std::map<char, int> missing_by_sensor;
    QStringList wrong;
};

// For each record and sensor, this looks for the earliest measurement after the one the sensor's
// last matched record used, whose values give the logged texts. The search only moves forward, so
// a record cannot take a measurement that is older than, or the same as, the one before.
check_result check_log(const QByteArray& log, const std::vector<soak_sensor>& sensors,
                       const std::map<char, std::vector<measurement>>& trace) {
    check_result result;
    std::map<char, int> last_used; // index of the measurement the last record took
    QList<QByteArray> lines = log.split('\n');
    // Row 0 is the header. Lines with fewer than three fields, such as the empty piece after the
    // final newline, are skipped and not counted.
    for (int row = 1; row < lines.size(); ++row) {
        const QList<QByteArray> fields = lines.at(row).trimmed().split(',');
        if (fields.size() < 3)
            continue;
        ++result.records;
        for (const soak_sensor& s : sensors) {
            QVector<QByteArray> logged;
            bool any = false;
            for (int i = 0; i < s.values; ++i) {
                // A column beyond the end of the row gives an empty text. That is not "nan", so it
                // is counted as a value and must then match.
                const QByteArray text = fields.value(s.first_column + i);
                logged.append(text);
                if (text == "nan") {
                    ++result.missing;
                    ++result.missing_by_sensor[s.address];
                } else {
                    any = true;
                    ++result.values;
                }
            }
            // A sensor whose cells in this record are all nan is not checked, and last_used does
            // not move.
            if (!any)
                continue;
            const auto found = trace.find(s.address);
            const int from = last_used.count(s.address) ? last_used[s.address] + 1 : 0;
            bool matched = false;
            if (found != trace.end()) {
                const std::vector<measurement>& list = found->second;
                for (int m = from; m < int(list.size()) && !matched; ++m) {
                    const QVector<double> sent = list.at(size_t(m)).values();
                    const QVector<int> decimals = list.at(size_t(m)).all_decimals();
                    bool same = true;
                    for (int i = 0; i < s.values && same; ++i) {
                        // A nan cell matches any sent value, so a record with some values missing
                        // can still match.
                        if (logged.at(i) == "nan")
                            continue;
                        // Each sent value is formatted with the decimals it was sent with and
                        // compared as text. A missing decimals entry gives 0.
                        same = i < sent.size() &&
                               log_value_text(sent.at(i), decimals.value(i)) == logged.at(i);
                    }
                    if (same) {
                        matched = true;
                        // The loop stops at this first match. Keeping m means the sensor's next
                        // record must match a later measurement.
                        last_used[s.address] = m;
                    }
                }
            }
            if (!matched) {
                QStringList texts;
                for (const QByteArray& t : logged)
                    texts << QString::fromLatin1(t);
                result.wrong << QStringLiteral("record %1, sensor %2: %3")
                                    .arg(QString::fromLatin1(fields.value(0)))
                                    .arg(QLatin1Char(s.address))
                                    .arg(texts.join(QLatin1Char(',')));
            }
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Logs every sensor of a simulator bus file with the recorder's core, then checks every "
        "logged value against what the simulated sensors sent."));
    parser.addHelpOption();
    const QCommandLineOption minutes(QStringLiteral("minutes"),
                                     QStringLiteral("How long to log (default 20)."),
                                     QStringLiteral("m"), QStringLiteral("20"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Logging interval in seconds (default 5)."),
                                      QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Folder tree to log into and keep (log, "
                                                 "console, trace); default a temporary one."),
                                  QStringLiteral("dir"));
    parser.addOptions({minutes, interval, keep});
    parser.addPositionalArgument(QStringLiteral("bus-file"), QStringLiteral("The sensors."));
    parser.process(app);
    // showHelp prints the help and exits the program with status 1.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);
    const QString bus_file = parser.positionalArguments().at(0);
    QString error;
    const std::optional<bus_config> config = read_bus_config_file(bus_file, &error);
    if (!config) {
        std::fprintf(stderr, "value_soak: %s\n", qPrintable(error));
        return 2;
    }

    QTemporaryDir temporary;
    // Without --keep, everything goes into the temporary folder, which QTemporaryDir removes when
    // main returns.
    const QString home = parser.isSet(keep) ? parser.value(keep) : temporary.path();
    for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
        QDir(home).mkpath(QLatin1String(sub));
    // Set as an absolute path, so a relative --keep folder names the same place for this process
    // and for the simulator it starts, which inherits the environment.
    qputenv("ORVA_HOME", QDir(home).absolutePath().toUtf8());

    // The sensors and their descriptions, in consecutive columns from D.
    variable_table variables(default_column_count);
    sdi12_core core{variables};
    std::vector<soak_sensor> sensors;
    // Column 3 is D. Each kept sensor takes as many columns as it has values: sensors with 2 and 3
    // values get D..E and F..H.
    int column = 3;
    for (const sensor_config& c : config->sensors) {
        bool drops = false;
        bool crc = false;
        for (const fault_config& f : c.faults) {
            drops = drops || f.kind == fault_kind::drop;
            crc = crc || f.kind == fault_kind::badcrc;
        }
        // Sensors left out here get no column and no description, and check_log never sees them.
        if (drops || c.values.isEmpty()) {
            std::printf("sensor %c left out (%s)\n", c.address,
                        drops ? "it drops the connection" : "no values");
            continue;
        }
        soak_sensor s{c.address, int(c.values.size()), column, c.concurrent, crc};
        column += s.values;
        sensors.push_back(s);
        const QString name = QStringLiteral("soak_%1.xml").arg(QLatin1Char(c.address));
        QFile xml(home + QStringLiteral("/Devices/") + name);
        xml.open(QIODevice::WriteOnly);
        xml.write(description_of(s));
        xml.close();
        const int index = address_to_index(QLatin1Char(c.address));
        // The device entry for this address gets the file name and first column before
        // load_device_description reads the file just written.
        core.devices.with([&](sdi12_core::device_model& d) {
            d.list[index].cfg_file = name;
            d.list[index].start_col = s.first_column;
        });
        load_device_description(core, index);
    }
    // Built after every kept sensor's description has been loaded.
    core.build_log_program();

    QProcess sim;
    const QString trace_path = home + QStringLiteral("/LOG/sim_trace.txt");
    // The simulator's stderr, its trace, goes to this file, which read_trace parses after the run.
    sim.setStandardErrorFile(trace_path);
    // The simulator is found relative to this program's folder. Port 0 lets it take any free port.
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../sdi12_sim/sdi12_sim"),
              {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--trace"), bus_file});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "value_soak: the simulator did not start\n");
        return 3;
    }
    // The port text is the simulator's first output line from its 14th character on, trimmed.
    const QString port = QString::fromLatin1(sim.readLine()).mid(13).trimmed();

    QFile console(home + QStringLiteral("/LOG/soak_console.txt"));
    console.open(QIODevice::WriteOnly);
    // Queued, so the slot runs in this thread during the processEvents calls below.
    QObject::connect(
        &core, &sdi12_core::printline, &core,
        [&](const QString& text) { console.write(text.toLatin1()); }, Qt::QueuedConnection);
    int cycles = 0;
    QObject::connect(
        &core, &sdi12_core::end_of_log, &core, [&] { ++cycles; }, Qt::QueuedConnection);
    core.CommMode = 5;
    core.set_port_text(port);
    core.LogInterval = parser.value(interval).toInt();
    core.set_log_file_name(QStringLiteral("soak.csv"));
    core.start();
    core.start_stop_logging(1);
    QElapsedTimer running;
    running.start();
    // Minutes may be fractional: 0.5 gives 30000 ms.
    const qint64 run_ms = qint64(parser.value(minutes).toDouble() * 60000);
    // Events are handled at most 100 ms at a time, so queued console lines are written while
    // logging runs.
    while (running.elapsed() < run_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    core.start_stop_logging(0);
    QThread::msleep(200);
    core.stop_worker();
    // Delivers any printline still queued before the console file closes.
    QCoreApplication::processEvents();
    console.close();
    ::kill(static_cast<pid_t>(sim.processId()), SIGTERM);
    // The trace is read only after this wait, once the simulator has had time to end and finish
    // its stderr output.
    sim.waitForFinished(5000);

    QFile log(home + QStringLiteral("/LOG/soak.csv"));
    log.open(QIODevice::ReadOnly);
    const check_result result = check_log(log.readAll(), sensors, read_trace(trace_path));
    // The time shown includes the shutdown steps, because running keeps counting after the loop.
    std::printf("%d records of %zu sensors in %.1f minutes: %d values checked, %d nan\n",
                result.records, sensors.size(), running.elapsed() / 60000.0, result.values,
                result.missing);
    for (const soak_sensor& s : sensors) {
        const auto m = result.missing_by_sensor.find(s.address);
        std::printf("  sensor %c: %d value(s) in columns %d..%d, %d nan\n", s.address, s.values,
                    s.first_column, s.first_column + s.values - 1,
                    m == result.missing_by_sensor.end() ? 0 : m->second);
    }
    QFile console_in(console.fileName());
    console_in.open(QIODevice::ReadOnly);
    // Of the console output, only lines starting with "Device " are echoed.
    for (const QByteArray& line : console_in.readAll().split('\n')) {
        if (line.startsWith("Device "))
            std::printf("  %s\n", line.trimmed().constData());
    }
    if (result.wrong.isEmpty()) {
        std::printf("every logged value is one its sensor sent for its cell\n");
        return 0;
    }
    std::printf("%lld logged value(s) its sensor did not send:\n",
                static_cast<long long>(result.wrong.size()));
    // Only the first 30 mismatches are listed; the line above gives the full count.
    for (const QString& w : result.wrong.mid(0, 30))
        std::printf("  %s\n", qPrintable(w));
    return 1;
}
