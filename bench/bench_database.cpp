// Office database benchmark: prints figures, asserts nothing. A real PostgreSQL (made in a
// temporary folder, syncing to the disk as in production), mosquitto and orva_collect
// --database --no-csv run on this machine; a load generator publishes records of 12 values for
// 30 stations at QoS 1 as fast as the broker takes them.
//  - records per second into PostgreSQL (until every record is committed), and the
//    collector's processor time per 1000 records;
//  - the database's size per million values (tables and indexes).
// Run: build/bench/bench_database [records, default 30000]

#include "collector_process.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "postgres_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Each record carries this many values, on columns D onwards in record_message, and the size
// figures divide by records times this.
constexpr int value_columns = 12;
// Records go round-robin over the stations: record i belongs to station load-(i % 30) and is that
// station's record i / 30.
constexpr int stations = 30;

// Sums user and system processor time of another process, or returns 0 if its stat file cannot be
// opened. Fields are cut after the last ')', so a name with spaces cannot shift them. Index 0 is
// then the state, so indexes 11 and 12 are utime and stime in clock ticks, divided here into
// seconds.
double process_cpu_seconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// Record n of a station, one a minute, as a recorder sends it.
QByteArray record_message(const QString& station, int n) {
    // Records are one minute apart from midnight UTC, so record 90 is stamped 01:30.
    const QDateTime time = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60LL * n);
    QString line =
        QStringLiteral("%1,%2").arg(n).arg(time.toString(QStringLiteral("d MMM yyyy, hh:mm:ss")));
    QJsonArray columns;
    for (int c = 0; c < value_columns; ++c) {
        // Record 5, column 3 gives 5.3, which the line writes as 5.300000.
        const double value = n + c / 10.0;
        columns.append(QJsonObject{{QStringLiteral("col"), QString(QLatin1Char(char('D' + c)))},
                                   {QStringLiteral("name"), QStringLiteral("Value %1").arg(c)},
                                   {QStringLiteral("unit"), QStringLiteral("m")},
                                   {QStringLiteral("value"), value}});
        line += QStringLiteral(",%1").arg(value, 0, 'f', 6);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("station"), station},
                                     {QStringLiteral("record"), n},
                                     {QStringLiteral("file"), QStringLiteral("a.csv")},
                                     {QStringLiteral("time"), time.toString(Qt::ISODate)},
                                     {QStringLiteral("line"), line},
                                     {QStringLiteral("columns"), columns}})
        .toJson(QJsonDocument::Compact);
}

// Polls done() with events serviced between checks. It returns false once more than ms have passed
// without done() holding, and does not check it again after that.
bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Line buffering makes each figure show as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 30000;
    postgres_server server;
    server.durable = true;
    // missing() is checked first, so a missing installation is reported by its list and start() is
    // not tried.
    if (!server.missing().isEmpty() || !server.start()) {
        std::fprintf(stderr, "PostgreSQL did not start: %s\n", qPrintable(server.missing()));
        return 1;
    }
    mosquitto_broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    QTemporaryDir office;
    collector_process collector;
    if (!collector.start(
            broker.port(), office.path(),
            {QStringLiteral("--database"), server.uri(), QStringLiteral("--no-csv")})) {
        std::fprintf(stderr, "orva_collect did not start: %s\n", qPrintable(collector.output()));
        return 1;
    }

    mqtt_endpoint e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = broker.port();
    e.client_id = QStringLiteral("bench-load");
    mqtt_client load(e);
    // With QoS 1, on_published counts the broker's acknowledgements. This count limits what is in
    // flight and decides when publishing is over.
    int acked = 0;
    load.on_published = [&acked](int) { ++acked; };
    // connect returns an error text, which is empty on success.
    if (!load.connect(5000).isEmpty())
        return 1;
    // Every message is built before the clock starts, so building the JSON is not timed.
    QVector<QByteArray> messages;
    for (int i = 0; i < records; ++i)
        messages << record_message(QStringLiteral("load-%1").arg(i % stations), i / stations);

    const double cpu0 = process_cpu_seconds(collector.process().processId());
    QElapsedTimer t;
    t.start();
    int sent = 0;
    // Keeps at most 20 publishes unacknowledged. loop(5) services the connection so
    // acknowledgements arrive. The loop ends when the broker has acknowledged all records, which
    // can be before they are committed.
    while (acked < records) {
        while (sent < records && sent - acked < 20) {
            load.publish("test/load-" + QByteArray::number(sent % stations) + "/record",
                         messages.at(sent), false);
            ++sent;
        }
        load.loop(5);
    }
    const double publish_s = t.elapsed() / 1000.0;
    const QString count = QStringLiteral("SELECT count(*) FROM records");
    // Counts rows until all records are committed, for up to 900 s. total_s is measured from the
    // start of publishing, so it includes the publish time.
    const bool ok = wait_for(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            return server.value(count).toInt() >= records;
        },
        900000);
    const double total_s = t.elapsed() / 1000.0;
    const double cpu = process_cpu_seconds(collector.process().processId()) - cpu0;
    load.disconnect(1000);

    std::printf("orva_collect --database --no-csv: %d records of %d values from %d stations\n",
                records, value_columns, stations);
    // On a timeout, the count actually reached is printed and the run fails.
    if (!ok) {
        std::printf("    the database did not get every record: %s\n",
                    qPrintable(server.value(count)));
        return 1;
    }
    std::printf("    published in %.2f s; all committed after %.2f s: %.0f records/s "
                "(%.0f values/s)\n",
                publish_s, total_s, records / total_s, records * double(value_columns) / total_s);
    // For example, 3 s of processor time for 30000 records gives 3 * 1000 / 30000 * 1000 = 100 ms
    // per 1000 records.
    std::printf("    collector processor time: %.1f ms per 1000 records\n",
                cpu * 1000.0 / records * 1000.0);
    server.query(QStringLiteral("VACUUM ANALYZE"));
    const double values = double(records) * value_columns;
    // pg_total_relation_size counts the table together with its indexes and TOAST data.
    const auto size = [&](const char* table) {
        return server
            .value(QStringLiteral("SELECT pg_total_relation_size('%1')").arg(QLatin1String(table)))
            .toDouble();
    };
    const double value_bytes = size("record_values");
    const double record_bytes = size("records");
    // Bytes per value read as MB per million values: 36 MB for 360000 values is 100 bytes each,
    // shown as 100.
    std::printf("    size per million values: %.0f MB for the values (record_values with its "
                "indexes), %.0f MB with the records (lines) too\n",
                value_bytes / values, (value_bytes + record_bytes) / values);
    return 0;
}
