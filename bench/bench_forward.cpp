// Forwarding benchmark: prints figures, asserts nothing. A real mosquitto and orva_collect run
// on loopback (each started here, on a free port, in a temporary folder).
//  (0) the burst of (a) with forwarding off, for comparison;
//  (a) end to end: records written by the core go through the recorder's outbox, the broker and
//      the collector into the office log; records per second for a burst, and the recorder's
//      processor time per 1000 records (its whole process: log file, JSON, outbox with its
//      disk syncs, MQTT);
//  (b) latency at a station's pace: the time from the record on the station's disk to the
//      record in the office log;
//  (c) the collector alone: a load generator publishes a bounded number of records for many
//      stations at QoS 1 as fast as the broker takes them; records per second written by the
//      collector and its processor time per 1000 records.
// Run: build/bench/bench_forward [records for (a) and (c), default 20000]

#include "collector_process.h"
#include "folders.h"
#include "mosquitto_broker.h"
#include "mqtt_forwarder.h"
#include "sdi12_core.h"
#include "test_forward_settings.h"
#include "test_home.h"
#include "variable_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int value_columns = 12;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double process_cpu_seconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

QString office_log(const QString& office, const QString& station) {
    return office + QLatin1Char('/') + station + QStringLiteral("/LOG/") + station +
           QStringLiteral(".csv");
}

// Sizes only: reading the files while waiting would cost more than what is measured.
qint64 file_size(const QString& path) {
    return QFileInfo(path).size();
}

bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(1000);
    }
    return true;
}

void write_record(sdi12_core& core, int n) {
    core.variables().with([n](QVector<var_itm>& t) {
        t[0].value_text = QString::number(n);
        t[1].value_text = QStringLiteral("2024-03-01");
        t[2].value_text = QStringLiteral("10:00:00");
    });
    for (int c = 0; c < value_columns; ++c)
        core.set_value(3 + c, float(n) + c / 10.0f);
    core.write_external_record(2 + value_columns);
}

void prepare_columns(variable_table& variables) {
    variables.with([](QVector<var_itm>& t) {
        reset_var_table(t, default_column_count);
        for (int c = 0; c < value_columns; ++c) {
            t[3 + c].name = QStringLiteral("Value %1").arg(c + 1);
            t[3 + c].units = QStringLiteral("kPa");
        }
    });
}

struct station_rig {
    variable_table variables;
    sdi12_core core{variables};
    mqtt_forwarder forwarder;
    explicit station_rig(int port) {
        prepare_columns(variables);
        core.set_log_file_name(QStringLiteral("bench.csv"));
        forwarder.apply_settings(test_forward_settings(port, QStringLiteral("bench")));
        forwarder.start();
        core.set_record_listener([this](const logged_record& r) { forwarder.add_record(r); });
    }
    ~station_rig() {
        core.set_record_listener(nullptr);
        forwarder.stop();
    }
};

// The same burst with forwarding off: what writing the log costs by itself.
void baseline(int records) {
    variable_table variables;
    prepare_columns(variables);
    sdi12_core core{variables};
    core.set_log_file_name(QStringLiteral("baseline.csv"));
    const double cpu0 = cpu_seconds();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < records; ++i)
        write_record(core, i);
    const double s = t.elapsed() / 1000.0;
    std::printf("(0) the same burst with forwarding off: %.2f s (%.0f records/s), %.1f ms of "
                "processor time per 1000 records\n",
                s, records / s, (cpu_seconds() - cpu0) * 1000.0 / records * 1000.0);
}

void end_to_end(int port, const QString& office, int records) {
    station_rig station(port);
    wait_for([&] { return station.forwarder.state() == link_state::online; }, 10000);
    const double cpu0 = cpu_seconds();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < records; ++i)
        write_record(station.core, i);
    const double write_s = t.elapsed() / 1000.0;
    // The office log is the station's log, line for line, once everything arrived.
    const QString own = base_folder() + QStringLiteral("LOG/bench.csv");
    const QString copy = office_log(office, QStringLiteral("bench"));
    const bool ok = wait_for([&] { return file_size(copy) >= file_size(own); }, 600000);
    const double total_s = t.elapsed() / 1000.0;
    wait_for([&] { return station.forwarder.outbox_length() == 0; }, 60000);
    const double cpu = cpu_seconds() - cpu0;
    std::printf("(a) end to end, a burst of %d records of %d values:\n", records, value_columns);
    if (!ok) {
        std::printf("    the office log did not get every record\n");
        return;
    }
    std::printf("    written to the log and the outbox in %.2f s (%.0f records/s)\n", write_s,
                records / write_s);
    std::printf("    all in the office log after %.2f s: %.0f records/s end to end\n", total_s,
                records / total_s);
    std::printf("    recorder processor time: %.1f ms per 1000 records\n",
                cpu * 1000.0 / records * 1000.0);
}

void latency(int port, const QString& office, int records, int pause_ms) {
    station_rig station(port);
    wait_for([&] { return station.forwarder.state() == link_state::online; }, 10000);
    const QString own = base_folder() + QStringLiteral("LOG/bench.csv");
    const QString copy = office_log(office, QStringLiteral("bench"));
    QVector<double> ms;
    for (int i = 0; i < records; ++i) {
        const qint64 copied = file_size(copy);
        QElapsedTimer t;
        t.start();
        write_record(station.core, 1000000 + i);
        // The record line just written (after the header of a new logging start).
        QFile written(own);
        written.open(QIODevice::ReadOnly);
        written.seek(qMax<qint64>(0, written.size() - 4096));
        const qint64 line = written.readAll().trimmed().split('\n').last().size() + 1;
        if (!wait_for([&] { return file_size(copy) >= copied + line; }, 10000))
            break;
        ms << t.nsecsElapsed() / 1e6;
        QThread::msleep(pause_ms);
    }
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return;
    std::printf("(b) latency, %d records %d ms apart: median %.1f ms, slowest %.1f ms "
                "(station disk to office log)\n",
                int(ms.size()), pause_ms, ms.at(ms.size() / 2), ms.last());
}

QByteArray record_message(const QString& station, int n) {
    QJsonArray columns;
    QString line = QStringLiteral("%1,1 Mar 2024, 10:00:00").arg(n);
    for (int c = 0; c < value_columns; ++c) {
        columns.append(QJsonObject{{QStringLiteral("col"), QString(QLatin1Char(char('D' + c)))},
                                   {QStringLiteral("name"), QStringLiteral("Value %1").arg(c)},
                                   {QStringLiteral("unit"), QStringLiteral("kPa")},
                                   {QStringLiteral("value"), n + c / 10.0}});
        line += QStringLiteral(",%1").arg(n + c / 10.0, 0, 'f', 6);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("station"), station},
                                     {QStringLiteral("record"), n},
                                     {QStringLiteral("file"), QStringLiteral("a.csv")},
                                     {QStringLiteral("line"), line},
                                     {QStringLiteral("columns"), columns}})
        .toJson(QJsonDocument::Compact);
}

void collector_alone(int port, const QString& office, qint64 collector_pid, int records,
                     int stations) {
    mqtt_endpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = port;
    e.client_id = QStringLiteral("bench-load");
    mqtt_client load(e);
    int acked = 0;
    load.on_published = [&acked](int) { ++acked; };
    if (!load.connect(5000).isEmpty())
        return;
    QVector<QByteArray> messages;
    qint64 expected_bytes = 0; // the office logs: a header and the lines of each station
    for (int i = 0; i < records; ++i) {
        messages << record_message(QStringLiteral("load-%1").arg(i % stations), i / stations);
        expected_bytes += QJsonDocument::fromJson(messages.last())
                              .object()
                              .value(QLatin1String("line"))
                              .toString()
                              .size() +
                          2;
    }
    QByteArray header = "Record,Date,Time,";
    for (int c = 0; c < value_columns; ++c)
        header += "Value " + QByteArray::number(c) + ',';
    expected_bytes += qMin(records, stations) * (header.size() + 2);
    const double cpu0 = process_cpu_seconds(collector_pid);
    QElapsedTimer t;
    t.start();
    int sent = 0;
    while (acked < records) {
        while (sent < records && sent - acked < 20) {
            const QString station = QStringLiteral("load-%1").arg(sent % stations);
            load.publish("test/" + station.toUtf8() + "/record", messages.at(sent), false);
            ++sent;
        }
        load.loop(5);
    }
    const double publish_s = t.elapsed() / 1000.0;
    const auto all_written = [&] {
        qint64 n = 0;
        for (int s = 0; s < stations; ++s)
            n += file_size(office_log(office, QStringLiteral("load-%1").arg(s)));
        return n >= expected_bytes;
    };
    const bool ok = wait_for(all_written, 600000);
    const double total_s = t.elapsed() / 1000.0;
    const double cpu = process_cpu_seconds(collector_pid) - cpu0;
    load.disconnect(1000);
    std::printf("(c) the collector alone, %d records from %d stations (QoS 1, 20 in flight):\n",
                records, stations);
    if (!ok) {
        std::printf("    the office logs did not get every record\n");
        return;
    }
    std::printf("    published in %.2f s; all in the office logs after %.2f s: %.0f records/s\n",
                publish_s, total_s, records / total_s);
    std::printf("    collector processor time: %.1f ms per 1000 records\n",
                cpu * 1000.0 / records * 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show as they come
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    test_home home;
    mosquitto_broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    const QString office = home.file(QStringLiteral("office"));
    collector_process collector;
    if (!collector.start(broker.port(), office)) {
        std::fprintf(stderr, "orva_collect did not start\n");
        return 1;
    }
    std::printf("Forwarding on loopback: mosquitto %s, orva_collect, %d values a record\n",
                "(persistence on)", value_columns);
    baseline(records);
    end_to_end(broker.port(), office, records);
    latency(broker.port(), office, 50, 100);
    collector_alone(broker.port(), office, collector.process().processId(), records, 30);
    return 0;
}
