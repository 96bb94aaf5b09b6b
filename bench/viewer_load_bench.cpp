// The chart viewer's loading, measured: a log of 1,000,000 rows x 40 value columns in the
// recorder's format; the time and peak memory of a full gen_data, the time of `wc -l` on the same
// file, and the time to pick up one appended row (read, chart, view). Prints figures; not a test.
//
//   bench_viewer_load [folder]   (the log is written there; default: a temporary folder)

#include "Unit1.h"
#include "sdi12_core.h"
#include "synthetic_log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <qcustomplot.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rows = 1000000;
constexpr int value_columns = 40;
constexpr int repeats = 3;
constexpr int pickup_rows = 20;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

double time_wc(const QString& path) {
    QElapsedTimer t;
    t.start();
    QProcess wc;
    wc.start(QStringLiteral("wc"), {QStringLiteral("-l"), path});
    wc.waitForFinished(-1);
    return ms(t);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString home = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    qputenv("ORVA_HOME", QFile::encodeName(home));
    for (const char* sub : {"Config", "LOG"})
        QDir(home).mkpath(QLatin1String(sub));

    sdi12_core core;
    core.set_log_file_name(QStringLiteral("bench.csv"));
    core.write_core_config();
    const QString log = home + QStringLiteral("/LOG/bench.csv");

    synthetic_log writer;
    writer.value_columns = value_columns;
    writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    writer.interval_s = 60;
    QElapsedTimer t;
    t.start();
    if (!writer.write(log, rows)) {
        std::fprintf(stderr, "can not write %s\n", qPrintable(log));
        return 1;
    }
    const double size_mb = QFileInfo(log).size() / 1e6;
    std::printf("log: %d rows x %d value columns, %.0f MB, written in %.1f s\n", rows,
                value_columns, size_mb, ms(t) / 1000);

    time_wc(log); // the file into the page cache, for both readers alike
    double wc_ms = 1e18;
    for (int i = 0; i < repeats; ++i)
        wc_ms = std::min(wc_ms, time_wc(log));

    // Series 1 on column D, series 2 on the last column: the reader looks at every field.
    QFile settings(home + QStringLiteral("/Config/plotcfg9"));
    settings.open(QIODevice::WriteOnly);
    settings.write("ser1_column=\"4\"\r\nser2_column=\"" + QByteArray::number(value_columns + 3) +
                   "\"\r\n");
    settings.close();
    TForm1 form({QStringLiteral("p=9")});
    form.read_config();

    const double rss_before = peak_rss_mb();
    double rss_loaded = 0;
    double load_ms = 1e18;
    for (int i = 0; i < repeats; ++i) {
        form.fp_pos = 0;
        form.Nvals = 0;
        form.dynlen = 0;
        t.restart();
        form.gen_data();
        load_ms = std::min(load_ms, ms(t));
        if (i == 0)
            rss_loaded = peak_rss_mb();
    }
    std::printf("points: %d (point store %.0f MB)\n", form.Nvals,
                3.0 * form.dynlen * sizeof(double) / 1e6);

    // The first load as the poll does it: read, chart, follow mode, view.
    form.fp_pos = 0;
    form.Nvals = 0;
    form.dynlen = 0;
    t.restart();
    form.load_log_changes();
    const double chart_ms = ms(t);
    const double rss_chart = peak_rss_mb();
    t.restart();
    form.Chart1->replot();
    const double draw_ms = ms(t);
    // The whole file in view: adaptive sampling keeps the drawing short.
    form.Chart1->xAxis->setRange(form.xxv.front(), form.xxv[size_t(form.Nvals - 1)]);
    t.restart();
    form.Chart1->replot();
    const double draw_all_ms = ms(t);
    form.live_menuClick();

    // Rows appended one at a time, each picked up by the steps of a poll that sees it.
    std::vector<double> pickups;
    for (int i = 0; i < pickup_rows; ++i) {
        writer.append(log, rows + i, 1);
        t.restart();
        form.load_log_changes();
        pickups.push_back(ms(t));
    }
    std::sort(pickups.begin(), pickups.end());

    std::printf("\nfull gen_data (best of %d):   %8.1f ms\n", repeats, load_ms);
    std::printf("wc -l (best of %d):           %8.1f ms\n", repeats, wc_ms);
    std::printf("ratio gen_data / wc -l:       %8.2f   (aim: at most 5)\n", load_ms / wc_ms);
    std::printf("peak memory (whole process):  %8.0f MB before, %.0f MB after gen_data, %.0f MB "
                "with the chart\n",
                rss_before, rss_loaded, rss_chart);
    std::printf("first load with the chart:    %8.1f ms\n", chart_ms);
    std::printf("redraw, 5 hours in view:      %8.1f ms\n", draw_ms);
    std::printf("redraw, all rows in view:     %8.1f ms\n", draw_all_ms);
    std::printf(
        "pick up one appended row:     %8.3f ms median, %.3f ms max of %d (points now %d)\n",
        pickups[pickups.size() / 2], pickups.back(), pickup_rows, form.Nvals);
    return 0;
}
