// The chart viewer's loading, measured on a log of 1,000,000 rows x 40 value columns in the
// recorder's format, series 1 on column D and series 2 on the last column. In one run:
//   - `wc -l` on the file (a child process; its processor time),
//   - a plain reader written here: the file in 4 MB blocks, each row's fields cut at commas up to
//     the later of the two columns, the two converted with from_chars and kept,
//   - the viewer itself in a child process, as orva_plot runs: from start until the whole log is
//     on the chart and drawn, and its peak memory; the same on a 50-row log for the base,
// with the ratios. Processor time, not wall time: the machine may be busy with other work. Each
// time is the best of three runs. Prints figures; not a test.
//
//   bench_viewer_load [folder]   (the log is kept there and reused when present; default: a
//                                 temporary folder)

#include "Unit1.h"
#include "sdi12_core.h"
#include "synthetic_log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int rows = 1000000;
constexpr int small_rows = 50;
constexpr int value_columns = 40;
constexpr int repeats = 3;
constexpr int pickup_rows = 20;
constexpr int redraws = 15;
constexpr int ser1_column = 4;                 // D
constexpr int ser2_column = value_columns + 3; // the last value column
constexpr double point_bytes = 3 * sizeof(double);
constexpr double allowance_mb = 60;

double cpu_ms(const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double own_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_ms(u);
}

// Runs a program and returns its processor time (user and system) and peak memory; its standard
// output is returned in out.
struct child_run {
    double cpu_ms = -1;
    double peak_mb = 0;
    QByteArray out;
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
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, int(got));
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.cpu_ms = cpu_ms(usage);
        result.peak_mb = usage.ru_maxrss / 1024.0;
    }
    return result;
}

// ---- the plain reader ----

struct plain_columns {
    std::vector<double> first;
    std::vector<double> second;
};

// Fields counted from 0. Rows whose fields do not convert (the header) are skipped.
bool plain_read(const char* path, int field1, int field2, plain_columns& out) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    const size_t block = 4 << 20;
    std::unique_ptr<char[]> buffer(new char[block]);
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
                out.first.push_back(x);
                out.second.push_back(y);
            }
            p = nl + 1;
        }
        kept = size_t(end - p);
        std::memmove(buffer.get(), p, kept);
    }
    close(fd);
    return true;
}

// ---- the viewer, in a child process ----

// Waits in the event loop (so the viewer's own timer polls) until done() holds.
template <class Done> bool wait_for(Done done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeout_ms)
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// Prints "cpu_start cpu_loaded points redraw_ms redraw_all_ms pickup_median_ms pickup_max_ms".
int viewer_child(int argc, char** argv, const QString& home, bool pickups) {
    qputenv("ORVA_HOME", QFile::encodeName(home));
    QApplication app(argc, argv);
    TForm1 form({QStringLiteral("p=9")});
    form.show();
    QCoreApplication::processEvents();
    const double cpu_start = own_cpu_ms();
    // Loaded when the poll has read the whole log and the chart has drawn it.
    if (!wait_for([&] { return form.initial_state == 1; }, 120000))
        return 1;
    form.Chart1->replot();
    const double cpu_loaded = own_cpu_ms();

    // Drawing, the median of a few: a single drawing is at the mercy of the machine's load.
    QElapsedTimer t;
    t.start();
    const auto redraw_ms = [&] {
        std::vector<double> times;
        for (int i = 0; i < redraws; ++i) {
            t.restart();
            form.Chart1->replot();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double redraw_view_ms = redraw_ms();
    const int n = form.Nvals;
    form.Chart1->xAxis->setRange(form.xxv.front(), form.xxv[size_t(n - 1)]);
    const double redraw_all_ms = redraw_ms();
    form.live_menuClick();

    std::vector<double> picked;
    if (pickups) {
        // Rows appended one at a time, each picked up by the steps of a poll that sees it; the
        // file gets its old length back afterwards, for the next run.
        const QString log = form.log_filename;
        const qint64 size = QFileInfo(log).size();
        synthetic_log writer;
        writer.value_columns = value_columns;
        writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
        for (int i = 0; i < pickup_rows; ++i) {
            writer.append(log, rows + i, 1);
            t.restart();
            form.load_log_changes();
            picked.push_back(t.nsecsElapsed() / 1e6);
        }
        QFile(log).resize(size);
        std::sort(picked.begin(), picked.end());
    } else {
        picked.push_back(0);
    }
    std::printf("%.1f %.1f %d %.2f %.2f %.3f %.3f\n", cpu_start, cpu_loaded, n, redraw_view_ms,
                redraw_all_ms, picked[picked.size() / 2], picked.back());
    return 0;
}

struct viewer_figures {
    double cpu_start = 0;
    double cpu_loaded = 0;
    int points = 0;
    double redraw_ms = 0;
    double redraw_all_ms = 0;
    double pickup_median_ms = 0;
    double pickup_max_ms = 0;
    double peak_mb = 0;
    bool ok = false;
};

viewer_figures run_viewer(const QByteArray& self, const QString& home, bool pickups) {
    viewer_figures f;
    const child_run run = run_child(self, {"--viewer", QFile::encodeName(home),
                                           pickups ? QByteArray("pickups") : QByteArray("-")});
    f.ok = run.cpu_ms >= 0 &&
           std::sscanf(run.out.constData(), "%lf %lf %d %lf %lf %lf %lf", &f.cpu_start,
                       &f.cpu_loaded, &f.points, &f.redraw_ms, &f.redraw_all_ms,
                       &f.pickup_median_ms, &f.pickup_max_ms) == 7;
    f.peak_mb = run.peak_mb;
    return f;
}

// A folder tree with the log of n rows and chart 9's settings; an existing log of the same
// length is kept.
bool prepare_home(const QString& home, int n) {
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
    synthetic_log writer;
    writer.value_columns = value_columns;
    writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    writer.interval_s = 60;
    // Reused when its last row is the last row this log has.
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

double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--viewer") == 0)
        return viewer_child(argc, argv, QFile::decodeName(argv[2]),
                            std::strcmp(argv[3], "pickups") == 0);

    QCoreApplication app(argc, argv);
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QTemporaryDir temporary;
    const QString home = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString small_home = temporary.path() + QStringLiteral("/small");
    if (!prepare_home(small_home, small_rows) || !prepare_home(home, rows)) {
        std::fprintf(stderr, "can not write the logs\n");
        return 1;
    }
    const QString log = home + QStringLiteral("/LOG/bench.csv");
    const QByteArray log_path = QFile::encodeName(log);
    const double size_mb = QFileInfo(log).size() / 1e6;
    std::printf("log: %d rows x %d value columns, %.0f MB; series on columns %d and %d\n", rows,
                value_columns, size_mb, ser1_column, ser2_column);

    run_child("wc", {"-l", log_path}); // the file into the page cache, for every reader alike
    std::vector<double> wc, plain, load, whole;
    double peak_mb = 0;
    viewer_figures last;
    size_t plain_rows = 0;
    for (int i = 0; i < repeats; ++i) {
        wc.push_back(run_child("wc", {"-l", log_path}).cpu_ms);

        plain_columns columns;
        const double before = own_cpu_ms();
        plain_read(log_path.constData(), ser1_column - 1, ser2_column - 1, columns);
        plain.push_back(own_cpu_ms() - before);
        plain_rows = columns.first.size();

        last = run_viewer(self, home, i == repeats - 1);
        if (!last.ok) {
            std::fprintf(stderr, "the viewer did not load the log\n");
            return 1;
        }
        load.push_back(last.cpu_loaded - last.cpu_start);
        whole.push_back(last.cpu_loaded);
        peak_mb = std::max(peak_mb, last.peak_mb);
    }
    const viewer_figures small = run_viewer(self, small_home, false);

    const double store_mb = last.points * point_bytes / (1024 * 1024);
    std::printf("\nprocessor time, best of %d runs:\n", repeats);
    std::printf("  wc -l                             %8.1f ms\n", best(wc));
    std::printf("  plain reader (%zu rows)       %8.1f ms   %.2f x wc -l\n", plain_rows,
                best(plain), best(plain) / best(wc));
    std::printf("  viewer: the load                  %8.1f ms   %.2f x plain reader (aim: at "
                "most 1.5), %.2f x wc -l\n",
                best(load), best(load) / best(plain), best(load) / best(wc));
    std::printf("  viewer: from start to the chart   %8.1f ms   %.2f x plain reader\n", best(whole),
                best(whole) / best(plain));
    std::printf("  viewer: start-up alone            %8.1f ms\n", best(whole) - best(load));
    std::printf("\npeak memory of the viewer:\n");
    std::printf("  %d points                    %8.1f MB   (aim: point arrays %.1f MB + %.0f "
                "MB = %.1f MB)\n",
                last.points, peak_mb, store_mb, allowance_mb, store_mb + allowance_mb);
    std::printf("  %d-row log                        %8.1f MB\n", small_rows, small.peak_mb);
    std::printf("\nwall time in the viewer:\n");
    std::printf("  redraw, 5 hours in view           %8.1f ms median of %d\n", last.redraw_ms,
                redraws);
    std::printf("  redraw, all rows in view          %8.1f ms median of %d\n", last.redraw_all_ms,
                redraws);
    std::printf("  pick up one appended row          %8.3f ms median, %.3f ms max of %d\n",
                last.pickup_median_ms, last.pickup_max_ms, pickup_rows);
    return 0;
}
