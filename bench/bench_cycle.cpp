// Logging-cycle benchmark: prints figures, asserts nothing.
//  (a) the duration of one logging cycle for 1, 4 and 10 simulated sensors on a 1200 baud
//      SDI-12 line (the simulator on a pseudo-terminal with 8.33 ms per character), read one
//      after the other (aM!, the service request, aD0!; ttt 1 s each) and concurrently (aC!,
//      ttt 1 to 3 s, then aD0! each), beside the minimum the wire allows (characters x 10 bits
//      / 1200 baud, the breaks, and each measurement taking its ttt from its reply) and the
//      minimum the simulator allows (it starts the measurement when the command arrives, so the
//      reply goes out during it), and the cycle's ratio to that minimum;
//  (b) the processor time the core uses per minute: idle, and logging a record every 10 s of
//      the demo's 3 sensors and of 10 concurrent sensors.
// Run: build/bench/bench_cycle [seconds per CPU measurement, default 30]

#include "sdi12_core.h"
#include "variable_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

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

QString address(int i) {
    return QString(index_to_address(i));
}

// The measurement time of sensor i: 1 s one after the other; 1 to 3 s concurrently.
int ttt_of(int i, bool concurrent) {
    return concurrent ? 1 + i % 3 : 1;
}

// n one-value sensors at addresses 0..
QString write_bus(const QString& dir, int n, bool concurrent) {
    QString text = QStringLiteral("[bus]\nseed = 1\n");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[sensor %1]\nident = 14ORVA    BENCH%2 1.0SN%3\nmeasure_time = "
                               "%4\nconcurrent = %5\nvalue = noise 12.5 0.3 decimals=2\n")
                    .arg(address(i))
                    .arg(i)
                    .arg(1000 + i)
                    .arg(ttt_of(i, concurrent))
                    .arg(concurrent ? QStringLiteral("yes") : QStringLiteral("no"));
    const QString path =
        dir + QStringLiteral("/bench_bus_%1%2.txt").arg(n).arg(concurrent ? "c" : "m");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
    return path;
}

// The logging program of those sensors: M, the service request, D0 each; or a section per
// sensor that the engine leaves while its concurrent measurement runs.
QStringList program_for(int n, bool concurrent) {
    QStringList program;
    for (int i = 0; i < n; ++i) {
        const QString a = address(i);
        const QString cell = QStringLiteral("CELL %1").arg(3 + i);
        if (concurrent)
            program << cell << a + QStringLiteral("C!") << cell << a + QStringLiteral("D0!")
                    << QStringLiteral("START");
        else
            program << cell << a + QStringLiteral("M!") << QStringLiteral("WAITRESP")
                    << a + QStringLiteral("D0!");
    }
    return program;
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

QString make_home(const QString& dir, const QString& name) {
    const QString home = dir + QLatin1Char('/') + name;
    for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    qputenv("ORVA_HOME", home.toUtf8());
    return home;
}

void cycle_for(int n, bool concurrent, const QString& dir) {
    const QString home = make_home(dir, QStringLiteral("home%1%2").arg(n).arg(concurrent));
    simulator sim;
    sim.process.start(QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"),
                      {QStringLiteral("--link"), home + QStringLiteral("/dev/COM1"),
                       QStringLiteral("--char-delay-ms"), QStringLiteral("8.33"),
                       write_bus(dir, n, concurrent)});
    QElapsedTimer wait;
    wait.start();
    while (!QFileInfo(home + QStringLiteral("/dev/COM1")).isSymLink() && wait.elapsed() < 10000)
        QThread::msleep(10);

    variable_table variables(default_column_count);

    sdi12_core core{variables};
    core.CommMode = 0;
    core.PortNo = 1;
    core.LogInterval = 3600;
    core.devices.with(
        [&](sdi12_core::device_model& d) { d.log_program = program_for(n, concurrent); });

    // One after the other: aM! (3 characters), a0011<CR><LF> (7), ttt, the service request
    // a<CR><LF> (3), aD0! (4), a+12.34<CR><LF> (9). Concurrently: aC! (3) and a00101<CR><LF>
    // (8) for each, then aD0! and its reply for each as its data become ready.
    const auto chars = [](int count) { return count * 10 / baud; };
    const auto minimum = [&](bool ttt_from_command) {
        double t = 0;
        std::vector<double> ready;
        for (int i = 0; i < n; ++i) {
            t += break_and_marking_s + chars(3);
            const double command_end = t;
            t += chars(concurrent ? 8 : 7);
            const double start = ttt_from_command ? command_end : t;
            if (concurrent) {
                ready.push_back(start + ttt_of(i, true));
                continue;
            }
            t = qMax(t, start + ttt_of(i, false)) + chars(3);
            t += break_and_marking_s + chars(4 + 9);
        }
        std::sort(ready.begin(), ready.end());
        for (double r : ready)
            t = qMax(t, r) + break_and_marking_s + chars(4 + 9);
        return t;
    };
    const double wire_min = minimum(false);
    const double simulated_min = minimum(true);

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
    std::printf("  %2d sensor(s) %-12s cycle %6.2f s   wire minimum %6.2f s   simulator minimum "
                "%6.2f s   over the simulator %5.2f s (%.2fx)\n",
                n, concurrent ? "concurrent:" : "one by one:", took, wire_min, simulated_min,
                took - simulated_min, took / simulated_min);
}

// CPU per minute of a core logging `program` every 10 s against the simulator over TCP.
double logging_cpu(const QString& bus_file, const QStringList& program, int seconds, int& records) {
    simulator sim;
    sim.process.start(QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"),
                      {QStringLiteral("--tcp"), QStringLiteral("0"), bus_file});
    sim.process.waitForReadyRead(5000);
    const QString port = QString::fromLatin1(sim.process.readLine()).mid(13).trimmed();
    variable_table logging_variables(default_column_count);
    sdi12_core logging{logging_variables};
    logging.CommMode = 5;
    logging.set_port_text(port);
    logging.LogInterval = 10;
    logging.devices.with([&](sdi12_core::device_model& d) { d.log_program = program; });
    records = 0;
    QObject::connect(
        &logging, &sdi12_core::end_of_log, &logging, [&] { ++records; }, Qt::QueuedConnection);
    logging.start();
    logging.start_stop_logging(1);
    wait_events(500);
    const double before = cpu_seconds();
    wait_events(seconds * 1000);
    const double cpu = (cpu_seconds() - before) * 60.0 / seconds;
    logging.stop_worker();
    return cpu;
}

void cpu_per_minute(const QString& dir, int seconds) {
    make_home(dir, QStringLiteral("cpu"));

    variable_table idle_variables(default_column_count);

    sdi12_core idle{idle_variables};
    idle.CommMode = 2; // no link: the loop alone
    idle.start();
    wait_events(500);
    const double before = cpu_seconds();
    wait_events(seconds * 1000);
    const double idle_cpu = (cpu_seconds() - before) * 60.0 / seconds;
    idle.stop_worker();
    std::printf("  idle:    %6.3f s of CPU per minute (%.2f%% of one core)\n", idle_cpu,
                idle_cpu / 60 * 100);

    QStringList demo;
    for (const char* a : {"1", "2", "4"})
        demo << QStringLiteral("CELL 3") << QLatin1String(a) + QStringLiteral("M!")
             << QStringLiteral("WAITRESP") << QLatin1String(a) + QStringLiteral("D0!");
    int records = 0;
    double cpu =
        logging_cpu(QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples/demo_bus.txt"), demo,
                    seconds, records);
    std::printf("  logging: %6.3f s of CPU per minute (%.2f%% of one core), the demo's 3 sensors, "
                "a record every 10 s (%d records in %d s)\n",
                cpu, cpu / 60 * 100, records, seconds);
    cpu = logging_cpu(write_bus(dir, 10, true), program_for(10, true), seconds, records);
    std::printf("  logging: %6.3f s of CPU per minute (%.2f%% of one core), 10 concurrent sensors, "
                "a record every 10 s (%d records in %d s)\n",
                cpu, cpu / 60 * 100, records, seconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 30;
    QTemporaryDir dir;
    std::printf("Logging cycle on a 1200 baud SDI-12 line (simulated, pseudo-terminal):\n");
    for (bool concurrent : {false, true})
        for (int n : {1, 4, 10})
            cycle_for(n, concurrent, dir.path());
    std::printf("Processor time of the recorder's core (measured over %d s each):\n", seconds);
    cpu_per_minute(dir.path(), seconds);
    return 0;
}
