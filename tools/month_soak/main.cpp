// month_soak: a month of logging in minutes. The recorder's own engine, logging cycle,
// formulas, log writer, resume state and start-up log a simulated bus on a manual clock while a
// fault plan drawn from the seed makes sensors late, garbled, silent, babbling and swapped,
// drops the link, fills the disk, makes the log folder read-only, sets the clock back and
// forward, crosses a change of summer time in Europe/Berlin and kills the recorder every few
// days. Then it checks that every interval is a record or a console line says why not, that
// every value is what its sensor sent (or nan), that no line is torn, no record number repeats
// and the run has one header, and that memory stays flat after day two.
//
//   month_soak [--days 30] [--interval 60] [--seed 1] [--keep DIR] [--verbose]
//
// The last line starts with PASS or FAIL and gives the figures; the exit status is 0 on PASS.

#include "soak_station.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// A sanitizer keeps freed memory back to find use after free: memory then grows by design.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool memory_is_measured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool memory_is_measured = false;
#else
constexpr bool memory_is_measured = true;
#endif
#else
constexpr bool memory_is_measured = true;
#endif

} // namespace

int main(int argc, char** argv) {
    // The summer-time change the run crosses is Berlin's; set before anything reads the zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the recorder's logging on a manual clock against a simulated bus for days of bus "
        "time, with faults drawn from the seed, and checks the log. The last line starts with "
        "PASS or FAIL."));
    parser.addHelpOption();
    const QCommandLineOption days(QStringLiteral("days"),
                                  QStringLiteral("Days of bus time (default 30)."),
                                  QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Logging interval in seconds (default 60)."),
                                      QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the fault plan (default 1)."),
                                  QStringLiteral("k"), QStringLiteral("1"));
    const QCommandLineOption keep(QStringLiteral("keep"),
                                  QStringLiteral("Folder tree to log into and keep; default a "
                                                 "temporary one."),
                                  QStringLiteral("dir"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print each fault and each day."));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("How the bus is reached: tcp (a network converter) "
                       "or serial (an SDI-12 adapter); default tcp for "
                       "even seeds, serial for odd ones."),
        QStringLiteral("kind"));
    parser.addOptions({days, interval, seed, link, keep, verbose});
    parser.process(app);

    soak_options options;
    options.days = parser.value(days).toInt();
    options.interval_s = parser.value(interval).toInt();
    options.seed = parser.value(seed).toUInt();
    options.verbose = parser.isSet(verbose);
    options.serial =
        parser.isSet(link) ? parser.value(link) == QLatin1String("serial") : options.seed % 2 == 1;
    if (parser.isSet(link) && parser.value(link) != QLatin1String("serial") &&
        parser.value(link) != QLatin1String("tcp")) {
        std::fprintf(stderr, "month_soak: --link is tcp or serial\n");
        return 2;
    }
    if (options.days < 1 || options.interval_s < 1) {
        std::fprintf(stderr, "month_soak: --days and --interval must be at least 1\n");
        return 2;
    }
    // The log writer syncs every record to disk; on a memory file system that costs nothing, so
    // a month's run is bound by the station's work, not by the disk.
    QTemporaryDir temporary(QDir(QStringLiteral("/dev/shm")).exists()
                                ? QStringLiteral("/dev/shm/month_soak-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/month_soak-XXXXXX"));
    options.home = parser.isSet(keep) ? parser.value(keep) : temporary.path();
    if (parser.isSet(keep) && !QDir(options.home).isEmpty()) {
        std::fprintf(stderr, "month_soak: %s is not empty; a run starts from a new folder\n",
                     qPrintable(options.home));
        return 2;
    }
    qputenv("ORVA_HOME", options.home.toUtf8());

    soak_station station(options);
    bool pass = station.run();
    const soak_figures& f = station.figures();
    QStringList problems = f.problems;
    // Memory after day two: what the station needs it has by then.
    double growth = 0;
    if (options.days > 2 && f.rss_day2_kb > 0) {
        growth = 100.0 * double(f.rss_end_kb - f.rss_day2_kb) / double(f.rss_day2_kb);
        if (growth >= 1.0 && memory_is_measured)
            problems << QStringLiteral("RSS grew by %1 % after day 2").arg(growth, 0, 'f', 2);
    }
    // The console of a day is about as long as the first days': faults come and go, nothing
    // builds up.
    if (options.days > 2 && f.console_bytes_day2 > 0) {
        const double early = f.console_bytes_day2 / 2.0;
        const double late = double(f.console_bytes - f.console_bytes_day2) / (options.days - 2);
        if (late > 2 * early)
            problems << QStringLiteral("the console grew %1 bytes a day after day 2, %2 before")
                            .arg(qint64(late))
                            .arg(qint64(early));
    }
    if (f.resumes_said != f.kills)
        problems << QStringLiteral("%1 kills, %2 resumes said").arg(f.kills).arg(f.resumes_said);
    if (f.clock_steps_said != f.clock_steps)
        problems
            << QStringLiteral("%1 clock steps, %2 said").arg(f.clock_steps).arg(f.clock_steps_said);
    // Records lost at a kill were announced, so they are among the records.
    const qint64 accounted = f.records_announced + f.down_intervals + f.overrun_intervals;
    pass = pass && problems.isEmpty();
    if (f.problems_not_shown > 0)
        problems << QStringLiteral("... and %1 more like those").arg(f.problems_not_shown);

    std::printf("%s link\n", options.serial ? "serial" : "tcp");
    std::printf("%d day(s) at %d s, seed %u: %lld intervals, %lld records (%lld in the log, %lld "
                "lost at kills), %lld missed while down, %lld run over by long cycles, %lld "
                "unaccounted, %lld extra, %lld off the grid\n",
                options.days, options.interval_s, options.seed, f.intervals, f.records_announced,
                f.records_in_log, f.records_lost, f.down_intervals, f.overrun_intervals,
                f.unaccounted, f.extra_records, f.off_grid);
    std::printf("values: %lld arrived, %lld nan, %lld wrong; formulas wrong: %lld; torn lines: "
                "%d; repeated numbers: %d; headers: %d; runs: %d (kills %d, resumes said %d); "
                "clock steps %d (said %d); faults %d\n",
                f.values, f.nan_values, f.wrong_values, f.wrong_formulas, f.torn_lines,
                f.repeated_numbers, f.headers, f.runs, f.kills, f.resumes_said, f.clock_steps,
                f.clock_steps_said, f.faults_applied);
    std::printf("log %lld bytes (%lld a record), console %lld bytes (%lld by day 2); RSS %lld kB "
                "at day 2, %lld "
                "kB at the end\n",
                f.log_bytes, f.log_bytes / qMax<qint64>(1, f.records_in_log), f.console_bytes,
                f.console_bytes_day2, f.rss_day2_kb, f.rss_end_kb);
    for (const QString& p : problems)
        std::printf("  %s\n", qPrintable(p));
    std::printf("%s days=%d interval=%d seed=%u link=%s intervals=%lld accounted=%lld records=%lld "
                "nan=%lld wrong=%lld torn=%d repeated=%d headers=%d kills=%d rss_growth=%.2f%% "
                "seconds=%.1f\n",
                pass ? "PASS" : "FAIL", options.days, options.interval_s, options.seed,
                options.serial ? "serial" : "tcp", f.intervals, accounted, f.records_in_log,
                f.nan_values, f.wrong_values, f.torn_lines, f.repeated_numbers, f.headers, f.kills,
                growth, f.seconds);
    return pass ? 0 : 1;
}
