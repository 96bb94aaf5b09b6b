// Logging-cycle benchmark: prints figures, asserts nothing.
//  (a) the duration of one logging cycle for 1, 4 and 10 simulated sensors on a 1200 baud
//      SDI-12 line (the simulator on a pseudo-terminal with 8.33 ms per character), beside the
//      minimum the wire allows: characters x 10 bits / 1200 baud, plus the breaks, plus the
//      sensors' measurement times;
//  (b) the processor time the core uses per minute, idle and while logging.
// Run: build/bench/bench_cycle [seconds per CPU measurement, default 30]

#include "sdi12_core.h"
#include "varlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr double baud = 1200;
constexpr double break_and_marking_s = 0.024;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits, handling the core's reports now and then; rarely, so that the measurement is the core's.
void wait_events(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(100);
    }
}

// n one-value sensors at addresses 0..; measurement time 1 s, then a service request.
QString write_bus(const QString& dir, int n) {
    QString text = QStringLiteral("[bus]\nseed = 1\n");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[sensor %1]\nident = 14ORVA    BENCH%2 1.0SN%3\nmeasure_time = "
                               "1\nvalue = noise 12.5 0.3 decimals=2\n")
                    .arg(i)
                    .arg(i)
                    .arg(1000 + i);
    const QString path = dir + QStringLiteral("/bench_bus_%1.txt").arg(n);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

struct simulator {
    QProcess process;
    ~simulator() {
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            process.waitForFinished(5000);
        }
    }
};

// One cycle of n sensors: M, wait for the service request, D0.
void cycle_for(int n, const QString& dir) {
    const QString home = dir + QStringLiteral("/home%1").arg(n);
    for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    qputenv("ORVA_HOME", home.toUtf8());
    simulator sim;
    sim.process.start(QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"),
                      {QStringLiteral("--link"), home + QStringLiteral("/dev/COM1"),
                       QStringLiteral("--char-delay-ms"), QStringLiteral("8.33"),
                       write_bus(dir, n)});
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo(home + QStringLiteral("/dev/COM1")).isSymLink() && wait.elapsed() < 10000)
        QThread::msleep(10);

    sdi12_core core;
    core.CommMode = 0;
    core.PortNo = 1;
    core.LogInterval = 3600;
    QStringList program;
    int wire_chars = 0;
    double measure_s = 0;
    for (int i = 0; i < n; ++i) {
        const QString a = QString::number(i);
        program << QStringLiteral("CELL %1").arg(3 + i) << a + QStringLiteral("M!")
                << QStringLiteral("WAITRESP") << a + QStringLiteral("D0!");
        // aM! + a0011<CR><LF> + service request a<CR><LF> + aD0! + a+12.34<CR><LF>
        wire_chars += 3 + 7 + 3 + 4 + 9;
        measure_s += 1;
    }
    core.devices.with([&](sdi12_core::device_model& d) { d.log_program = program; });
    const double wire_min = wire_chars * 10 / baud + 2 * n * break_and_marking_s + measure_s;
    // What the simulator itself allows: it starts the measurement time when the command arrives
    // (so the 7-character reply goes out during it) and the pseudo-terminal carries the recorder's
    // commands at once; only the service request and the data reply add to the measurement.
    const double simulated_min = n * ((3 + 9) * 10 / baud + 2 * break_and_marking_s) + measure_s;

    bool done = false;
    QObject::connect(
        &core, &sdi12_core::end_of_log, &core, [&] { done = true; }, Qt::QueuedConnection);
    core.start();
    QElapsedTimer cycle;
    core.start_stop_logging(1);
    cycle.start();
    while (!done && cycle.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double took = cycle.elapsed() / 1000.0;
    core.stop_worker();
    std::printf(
        "  %2d sensor(s): cycle %6.2f s   wire minimum %6.2f s   simulator minimum %6.2f s   "
        "overhead over the simulator %5.3f s (%.1f%%)\n",
        n, took, wire_min, simulated_min, took - simulated_min,
        100 * (took - simulated_min) / simulated_min);
}

void cpu_per_minute(const QString& dir, int seconds) {
    const QString home = dir + QStringLiteral("/cpu");
    for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    qputenv("ORVA_HOME", home.toUtf8());

    sdi12_core idle;
    idle.CommMode = 2; // no link: the loop alone
    idle.start();
    wait_events(500);
    double before = cpu_seconds();
    wait_events(seconds * 1000);
    const double idle_cpu = (cpu_seconds() - before) * 60.0 / seconds;
    idle.stop_worker();

    simulator sim;
    sim.process.start(QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"),
                      {QStringLiteral("--tcp"), QStringLiteral("0"),
                       QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples/demo_bus.txt")});
    sim.process.waitForReadyRead(5000);
    const QString address = QString::fromLatin1(sim.process.readLine()).mid(13).trimmed();
    sdi12_core logging;
    logging.CommMode = 5;
    logging.set_port_text(address);
    logging.LogInterval = 10;
    QStringList program;
    for (const char* a : {"1", "2", "4"})
        program << QStringLiteral("CELL 3") << QLatin1String(a) + QStringLiteral("M!")
                << QStringLiteral("WAITRESP") << QLatin1String(a) + QStringLiteral("D0!");
    logging.devices.with([&](sdi12_core::device_model& d) { d.log_program = program; });
    int records = 0;
    QObject::connect(
        &logging, &sdi12_core::end_of_log, &logging, [&] { ++records; }, Qt::QueuedConnection);
    logging.start();
    logging.start_stop_logging(1);
    wait_events(500);
    before = cpu_seconds();
    wait_events(seconds * 1000);
    const double logging_cpu = (cpu_seconds() - before) * 60.0 / seconds;
    logging.stop_worker();
    std::printf("  idle:    %6.3f s of CPU per minute (%.2f%% of one core)\n", idle_cpu,
                idle_cpu / 60 * 100);
    std::printf(
        "  logging: %6.3f s of CPU per minute (%.2f%% of one core), 3 sensors, a record every 10 s "
        "(%d records in %d s)\n",
        logging_cpu, logging_cpu / 60 * 100, records, seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    varlist.with([](QVector<var_itm>& t) { reset_var_table(t, default_column_count); });
    QTemporaryDir dir;
    std::printf("Logging cycle on a 1200 baud SDI-12 line (simulated, pseudo-terminal):\n");
    for (int n : {1, 4, 10})
        cycle_for(n, dir.path());
    std::printf("Processor time of the recorder's core (measured over %d s each):\n", seconds);
    cpu_per_minute(dir.path(), seconds);
    return 0;
}
