// The chart viewer's loading and following, on logs in the recorder's format with series 1 on
// column D and series 2 on the last column. Prints figures; not a test.
//
//   bench_viewer_load [--rows N] [FOLDER]
//       A log of 1,300,000 (or N) rows x 40 value columns. Start to chart: a plain block reader
//       (the file in 4 MB blocks, each row cut at commas up to the later of the two columns, both
//       converted with from_chars) and the viewer, each as a program of its own, run in pairs;
//       wall and processor time, median of the pairs and of their ratios. Peak memory against
//       the point arrays. Drawing. Following: rows appended one by one to a log in time order
//       and to one whose clock went back an hour half way (a clock change), the processor time
//       a row costs the viewer, drawing included.
//   bench_viewer_load --big [FOLDER]
//       A log of over 2 GB (4,800,000 rows): the viewer reads it to its last row.
//
// The logs are kept in FOLDER (default: a temporary folder) and reused. The viewer runs on the
// platform Qt picks: offscreen without a display, the X server under xvfb-run -a.

#include "chart_window.h"
#include "sdi12_core.h"
#include "synthetic_log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int default_rows = 1300000;
constexpr int big_rows = 4800000;
constexpr int small_rows = 50;
constexpr int value_columns = 40;
constexpr int pairs = 7;
constexpr int follow_runs = 3;
constexpr int pickup_rows = 40;
constexpr int redraws = 15;
constexpr int ser1_column = 4;                 // D
constexpr int ser2_column = value_columns + 3; // the last value column
constexpr double point_bytes = 3 * sizeof(double);
constexpr double allowance_mb = 60;
constexpr double mb = 1024 * 1024;

double cpu_ms(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double own_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double wall_ms(const timespec& from) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from.tv_sec) * 1e3 + (now.tv_nsec - from.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A program run: the wall time until its first line of output (or its end), what it printed,
// its processor time and peak memory.
struct child_run {
    double first_line_ms = -1;
    double cpu_ms = -1;
    double peak_mb = 0;
    QByteArray out;
    bool ok = false;
};

child_run run_child(const QByteArray& program, const QList<QByteArray>& arguments) {
    child_run result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDERR_FILENO); // the viewer's console lines are no figures
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, int(got));
        if (result.first_line_ms < 0 && result.out.contains('\n'))
            result.first_line_ms = wall_ms(start);
    }
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.cpu_ms = cpu_ms(usage);
        result.peak_mb = usage.ru_maxrss / 1024.0;
        result.ok = true;
    }
    if (result.first_line_ms < 0)
        result.first_line_ms = wall_ms(start);
    return result;
}

// ---- the plain reader, a program of its own ----

// Fields counted from 0. Rows whose fields do not convert (the header) are skipped. Prints the
// rows read and the processor time.
int plain_child(const char* path, int field1, int field2) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 1;
    const size_t block = 4 << 20;
    std::unique_ptr<char[]> buffer(new char[block]);
    std::vector<double> first;
    std::vector<double> second;
    const int last = std::max(field1, field2);
    size_t kept = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.get() + kept, block - kept);
        if (got <= 0)
            break;
        const char* p = buffer.get();
        const char* const end = p + kept + size_t(got);
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl)
                break;
            const char* field = p;
            const char* a = nullptr;
            const char* b = nullptr;
            for (int f = 0; f <= last && field < nl; ++f) {
                if (f == field1)
                    a = field;
                if (f == field2)
                    b = field;
                const char* comma =
                    static_cast<const char*>(std::memchr(field, ',', size_t(nl - field)));
                field = comma ? comma + 1 : nl;
            }
            double x = 0;
            double y = 0;
            if (a && b && std::from_chars(a, nl, x).ec == std::errc() &&
                std::from_chars(b, nl, y).ec == std::errc()) {
                first.push_back(x);
                second.push_back(y);
            }
            p = nl + 1;
        }
        kept = size_t(end - p);
        std::memmove(buffer.get(), p, kept);
    }
    close(fd);
    std::printf("%zu %.1f\n", first.size(), own_cpu_ms());
    return 0;
}

// ---- the viewer, a program of its own ----

// Runs the event loop (so the viewer's own timers run) until done() holds.
template <class Done> bool wait_for(Done done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeout_ms)
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// Prints "cpu_ms points last_time" once the log is on the chart and drawn. mode "follow": then
// "redraw_view_ms redraw_all_ms pickup_median_ms pickup_max_ms" for rows appended one by one.
int viewer_child(int argc, char** argv, const QString& home, const QByteArray& mode) {
    qputenv("ORVA_HOME", QFile::encodeName(home));
    chart_window::prepare_platform(); // as orva_plot starts
    QApplication app(argc, argv);
    chart_window form({QStringLiteral("p=9")});
    form.show();
    if (!wait_for([&] { return form.model().loaded; }, 600000))
        return 1;
    form.chart->replot();
    const chart_model& model = form.model();
    const int n = model.point_count;
    std::printf("%.1f %d %.9f\n", own_cpu_ms(), n, n > 0 ? model.times[size_t(n - 1)] : 0.0);
    std::fflush(stdout);
    if (mode != "follow")
        return 0;

    // Drawing, the median of a few: a single drawing is at the mercy of the machine's load.
    QElapsedTimer t;
    const auto redraw_ms = [&] {
        std::vector<double> times;
        for (int i = 0; i < redraws; ++i) {
            t.restart();
            form.chart->replot();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        return median(times);
    };
    const double redraw_view_ms = redraw_ms();
    form.chart->xAxis->setRange(model.times.front(), model.times[size_t(n - 1)]);
    const double redraw_all_ms = redraw_ms();
    form.go_live();

    // Rows appended one at a time, each picked up and drawn as a poll that sees it does; the
    // file gets its old length back afterwards, for the next run.
    const QString log = model.log_path;
    const qint64 size = QFileInfo(log).size();
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(std::max<qint64>(size - 4096, 0)))
        return 1;
    const QList<QByteArray> tail = file.readAll().trimmed().split('\n');
    file.close();
    const int last_record = tail.last().split(',').first().toInt();
    synthetic_log writer;
    writer.value_columns = value_columns;
    writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    // The appended rows go on from the log's last time, also after a step back of its clock.
    writer.step_back_at = qEnvironmentVariableIntValue("BENCH_STEP_BACK_AT") - 1;
    std::vector<double> picked;
    for (int i = 1; i <= pickup_rows; ++i) {
        writer.append(log, last_record + i, 1);
        const double before = own_cpu_ms();
        form.load_log_changes();
        form.chart->replot();
        picked.push_back(own_cpu_ms() - before);
    }
    QFile(log).resize(size);
    std::printf("%.2f %.2f %.3f %.3f %d\n", redraw_view_ms, redraw_all_ms, median(picked),
                *std::max_element(picked.begin(), picked.end()), model.point_count - n);
    return 0;
}

struct viewer_figures {
    double wall_ms = 0;
    double cpu_ms = 0;
    int points = 0;
    double last_time = 0;
    double peak_mb = 0;
    double redraw_ms = 0;
    double redraw_all_ms = 0;
    double pickup_median_ms = 0;
    double pickup_max_ms = 0;
    int picked_up = 0;
    bool ok = false;
};

viewer_figures run_viewer(const QByteArray& self, const QString& home, bool follow,
                          int step_back_at = -1) {
    qputenv("BENCH_STEP_BACK_AT", QByteArray::number(step_back_at + 1));
    viewer_figures f;
    const child_run run = run_child(self, {"--viewer", QFile::encodeName(home),
                                           follow ? QByteArray("follow") : QByteArray("load")});
    const QList<QByteArray> lines = run.out.split('\n');
    f.ok = run.ok && std::sscanf(lines.value(0).constData(), "%lf %d %lf", &f.cpu_ms, &f.points,
                                 &f.last_time) == 3;
    if (follow)
        f.ok = f.ok && std::sscanf(lines.value(1).constData(), "%lf %lf %lf %lf %d", &f.redraw_ms,
                                   &f.redraw_all_ms, &f.pickup_median_ms, &f.pickup_max_ms,
                                   &f.picked_up) == 5;
    f.wall_ms = run.first_line_ms;
    f.peak_mb = run.peak_mb;
    return f;
}

struct plain_figures {
    double wall_ms = 0;
    double cpu_ms = 0;
    long rows = 0;
    bool ok = false;
};

plain_figures run_plain(const QByteArray& self, const QByteArray& log) {
    plain_figures f;
    const child_run run = run_child(self, {"--plain", log, QByteArray::number(ser1_column - 1),
                                           QByteArray::number(ser2_column - 1)});
    f.ok = run.ok && std::sscanf(run.out.constData(), "%ld %lf", &f.rows, &f.cpu_ms) == 2;
    f.wall_ms = run.first_line_ms;
    return f;
}

synthetic_log log_writer(int step_back_at) {
    synthetic_log writer;
    writer.value_columns = value_columns;
    writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    writer.interval_s = 60;
    writer.step_back_at = step_back_at;
    return writer;
}

// A folder tree with a log of n rows and chart 9's settings; an existing log of the same rows is
// kept.
bool prepare_home(const QString& home, int n, int step_back_at = -1) {
    for (const char* sub : {"Config", "LOG"})
        QDir(home).mkpath(QLatin1String(sub));
    qputenv("ORVA_HOME", QFile::encodeName(home));
    variable_table variables;
    sdi12_core core{variables};
    core.set_log_file_name(QStringLiteral("bench.csv"));
    core.write_core_config();
    QFile settings(home + QStringLiteral("/Config/plotcfg9"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("ser1_column=\"" + QByteArray::number(ser1_column) + "\"\r\nser2_column=\"" +
                   QByteArray::number(ser2_column) + "\"\r\n");
    settings.close();

    const QString log = home + QStringLiteral("/LOG/bench.csv");
    const synthetic_log writer = log_writer(step_back_at);
    QFile existing(log);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray last_row = writer.row(n - 1);
        if (existing.size() > last_row.size() && existing.seek(existing.size() - last_row.size()) &&
            existing.readAll() == last_row)
            return true;
    }
    QElapsedTimer t;
    t.start();
    if (!writer.write(log, n))
        return false;
    std::printf("log written: %d rows in %.1f s\n", n, t.elapsed() / 1000.0);
    return true;
}

// The day number of a row's time, as the viewer stores it.
double row_day_number(const synthetic_log& writer, int record) {
    const QDateTime t =
        QDateTime(writer.start.date(), writer.start.time(), Qt::UTC)
            .addSecs(qint64(record) * writer.interval_s -
                     (writer.step_back_at >= 0 && record >= writer.step_back_at ? writer.step_back_s
                                                                                : 0));
    return double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 864e5;
}

QString platform_text() {
    const QByteArray p = qgetenv("QT_QPA_PLATFORM");
    return p.isEmpty() ? QStringLiteral("Qt's default (X server %1)")
                             .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")))
                       : QString::fromLocal8Bit(p);
}

int big_log(const QByteArray& self, const QString& home) {
    if (!prepare_home(home, big_rows)) {
        std::fprintf(stderr, "can not write the log\n");
        return 1;
    }
    const QString log = home + QStringLiteral("/LOG/bench.csv");
    std::printf("log: %d rows x %d value columns, %.2f GB; viewer on %s\n", big_rows, value_columns,
                QFileInfo(log).size() / 1e9, qPrintable(platform_text()));
    const plain_figures plain = run_plain(self, QFile::encodeName(log));
    const viewer_figures viewer = run_viewer(self, home, false);
    if (!plain.ok || !viewer.ok) {
        std::fprintf(stderr, "a reader failed\n");
        return 1;
    }
    const double last = row_day_number(log_writer(-1), big_rows - 1);
    const double store_mb = viewer.points * point_bytes / mb;
    std::printf("  plain reader      %8.0f ms wall %8.0f ms processor, %ld rows\n", plain.wall_ms,
                plain.cpu_ms, plain.rows);
    std::printf("  viewer            %8.0f ms wall %8.0f ms processor, %d points, %.2f x the "
                "plain reader's wall time\n",
                viewer.wall_ms, viewer.cpu_ms, viewer.points, viewer.wall_ms / plain.wall_ms);
    std::printf("  the last row      %s (its time %s the log's last row)\n",
                viewer.points == big_rows ? "shown" : "NOT shown",
                std::abs(viewer.last_time - last) < 1e-6 ? "is" : "is NOT");
    std::printf("  peak memory       %8.1f MB (aim: point arrays %.1f MB + %.0f MB = %.1f MB)\n",
                viewer.peak_mb, store_mb, allowance_mb, store_mb + allowance_mb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen where there is no display; under xvfb-run the X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--plain") == 0)
        return plain_child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--viewer") == 0)
        return viewer_child(argc, argv, QFile::decodeName(argv[2]), QByteArray(argv[3]));

    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool big = args.removeAll(QStringLiteral("--big")) > 0;
    int rows = default_rows;
    const int rows_at = args.indexOf(QStringLiteral("--rows"));
    if (rows_at >= 0 && rows_at + 1 < args.size()) {
        rows = std::max(args.at(rows_at + 1).toInt(), small_rows);
        args.erase(args.begin() + rows_at, args.begin() + rows_at + 2);
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QTemporaryDir temporary;
    const QString folder = args.isEmpty() ? temporary.path() : args.first();
    if (big)
        return big_log(self, folder + QStringLiteral("/big"));

    const QString home = folder + QStringLiteral("/ordered");
    const QString stepped_home = folder + QStringLiteral("/stepped");
    const QString small_home = temporary.path() + QStringLiteral("/small");
    if (!prepare_home(small_home, small_rows) || !prepare_home(home, rows) ||
        !prepare_home(stepped_home, rows, rows / 2)) {
        std::fprintf(stderr, "can not write the logs\n");
        return 1;
    }
    const QString log = home + QStringLiteral("/LOG/bench.csv");
    const QByteArray log_path = QFile::encodeName(log);
    std::printf("log: %d rows x %d value columns, %.0f MB; series on columns %d and %d; viewer "
                "on %s\n",
                rows, value_columns, QFileInfo(log).size() / 1e6, ser1_column, ser2_column,
                qPrintable(platform_text()));

    run_plain(self, log_path); // the file into the page cache, for both readers alike
    std::vector<double> plain_wall, plain_cpu, viewer_wall, viewer_cpu, wall_ratio, cpu_ratio;
    double peak_mb = 0;
    int points = 0;
    long plain_rows = 0;
    double last_time = 0;
    for (int i = 0; i < pairs; ++i) {
        const plain_figures plain = run_plain(self, log_path);
        const viewer_figures viewer = run_viewer(self, home, false);
        if (!plain.ok || !viewer.ok) {
            std::fprintf(stderr, "a reader failed\n");
            return 1;
        }
        plain_wall.push_back(plain.wall_ms);
        plain_cpu.push_back(plain.cpu_ms);
        viewer_wall.push_back(viewer.wall_ms);
        viewer_cpu.push_back(viewer.cpu_ms);
        wall_ratio.push_back(viewer.wall_ms / plain.wall_ms);
        cpu_ratio.push_back(viewer.cpu_ms / plain.cpu_ms);
        peak_mb = std::max(peak_mb, viewer.peak_mb);
        points = viewer.points;
        last_time = viewer.last_time;
        plain_rows = plain.rows;
    }
    const viewer_figures small = run_viewer(self, small_home, false);

    std::printf("\nstart to chart, median of %d pairs (ratio: the median of the pairs' ratios):\n",
                pairs);
    std::printf("                          wall         processor\n");
    std::printf("  plain reader      %8.0f ms      %8.0f ms      (%ld rows)\n", median(plain_wall),
                median(plain_cpu), plain_rows);
    std::printf("  viewer            %8.0f ms      %8.0f ms      (%d points, last row %s)\n",
                median(viewer_wall), median(viewer_cpu), points,
                std::abs(last_time - row_day_number(log_writer(-1), rows - 1)) < 1e-6
                    ? "shown"
                    : "NOT shown");
    std::printf("  ratio             %8.2f x       %8.2f x       (aim: wall at most 1.5 x)\n",
                median(wall_ratio), median(cpu_ratio));
    std::printf("  50-row log        %8.0f ms      %8.0f ms\n", small.wall_ms, small.cpu_ms);

    const double store_mb = points * point_bytes / mb;
    std::printf("\npeak memory of the viewer:\n");
    std::printf("  %d points        %8.1f MB   (aim: point arrays %.1f MB + %.0f MB = %.1f MB)\n",
                points, peak_mb, store_mb, allowance_mb, store_mb + allowance_mb);
    std::printf("  50-row log            %8.1f MB\n", small.peak_mb);

    // Following: the median over a few runs of each run's median.
    std::vector<double> ordered_pickup, stepped_pickup, redraw_view, redraw_all;
    double ordered_max = 0;
    double stepped_max = 0;
    for (int i = 0; i < follow_runs; ++i) {
        const viewer_figures ordered = run_viewer(self, home, true);
        const viewer_figures stepped = run_viewer(self, stepped_home, true, rows / 2);
        if (!ordered.ok || !stepped.ok) {
            std::fprintf(stderr, "following failed\n");
            return 1;
        }
        if (ordered.picked_up != pickup_rows || stepped.picked_up != pickup_rows)
            std::printf("  (%d rows appended, %d and %d points picked up)\n", pickup_rows,
                        ordered.picked_up, stepped.picked_up);
        ordered_pickup.push_back(ordered.pickup_median_ms);
        stepped_pickup.push_back(stepped.pickup_median_ms);
        ordered_max = std::max(ordered_max, ordered.pickup_max_ms);
        stepped_max = std::max(stepped_max, stepped.pickup_max_ms);
        redraw_view.push_back(ordered.redraw_ms);
        redraw_all.push_back(ordered.redraw_all_ms);
    }
    std::printf("\ndrawing (wall, median):\n");
    std::printf("  5 hours in view       %8.1f ms\n", median(redraw_view));
    std::printf("  all rows in view      %8.1f ms\n", median(redraw_all));
    std::printf("\nfollowing, processor time per appended row, read and drawn (median of %d "
                "rows, median of %d runs):\n",
                pickup_rows, follow_runs);
    std::printf("  log in time order                  %8.3f ms   (max %.3f ms)\n",
                median(ordered_pickup), ordered_max);
    std::printf("  clock went back an hour half way   %8.3f ms   (max %.3f ms)   %.2f x in "
                "order (aim: at most 1.5 x)\n",
                median(stepped_pickup), stepped_max,
                median(stepped_pickup) / median(ordered_pickup));
    return 0;
}
