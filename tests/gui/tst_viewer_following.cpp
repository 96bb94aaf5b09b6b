// The viewer following a log while rows are appended to it, driven only by its own 250 ms poll
// of the recorder's files (offscreen).

#include "chart_window.h"
#include "fast_line_series.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int deadline_ms = 15000;

QByteArray row(int n, int minute, double level, const char* day = "12") {
    return QByteArray::number(n) + "," + day +
           " Dec 2023, 10:" + QByteArray::number(minute).rightJustified(2, '0') + ":00," +
           (std::isnan(level) ? QByteArray("nan") : QByteArray::number(level, 'f', 6)) + "\r\n";
}

void append(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(f.write(text), qint64(text.size()));
}

void name_log_file(const QString& name) {
    variable_table variables;
    sdi12_core core{variables};
    core.set_log_file_name(name);
    QCOMPARE(core.write_core_config(), 0);
}

// Chart 1 on column D of LOG/site.csv, which the configuration names; returns its path.
QString site_log(const test_home& home, const QByteArray& rows) {
    home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
    home.write(QStringLiteral("LOG/site.csv"), "Record,Date,Time,Level,\r\n" + rows);
    name_log_file(QStringLiteral("site.csv"));
    return home.file(QStringLiteral("LOG/site.csv"));
}

} // namespace

class tst_viewer_following : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void follows_rows_appended_while_it_polls() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        home.write(QStringLiteral("Config/varlist.xml"),
                   "<!DOCTYPE Config>\n<config>\n <var col=\"D\" name=\"Level\" units=\"m\"/>\n"
                   "</config>\n");
        const QString log = home.file(QStringLiteral("LOG/site.csv"));
        home.write(QStringLiteral("LOG/site.csv"),
                   "Record,Date,Time,Level,\r\n" + row(0, 0, 1.0) + row(1, 1, 1.5));
        name_log_file(QStringLiteral("site.csv"));

        chart_window form({QStringLiteral("p=1")});
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 2, deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), QStringLiteral("Chart of site.csv"),
                                  deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.chart->yAxis->label(), QStringLiteral("Level m"),
                                  deadline_ms);
        QVERIFY(form.model().is_live());
        QCOMPARE(form.series1->dataCount(), 2);

        // Rows arrive one by one; each is picked up by itself.
        for (int n = 2; n < 6; ++n) {
            append(log, row(n, n, n == 5 ? 42.0 : 1.0 + n));
            QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, n + 1, deadline_ms);
        }
        QCOMPARE(form.model().values[0][5], 42.0);
        QCOMPARE(form.series1->dataCount(), 6);
        // Live: the view ends at the newest point and the left axis takes in its value.
        const double newest = form.model().times[5];
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(form.chart->xAxis->range().upper - newest) < 1e-9,
                                 deadline_ms);
        QVERIFY(form.chart->yAxis->range().contains(42.0));
    }

    void a_new_log_file_starts_a_new_chart() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        home.write(QStringLiteral("LOG/first.csv"),
                   row(0, 0, 1.0) + row(1, 1, 2.0) + row(2, 2, 3.0));
        home.write(QStringLiteral("LOG/second.csv"), row(0, 30, 7.0));
        name_log_file(QStringLiteral("first.csv"));
        chart_window form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 3, deadline_ms);

        name_log_file(QStringLiteral("second.csv"));
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), QStringLiteral("Chart of second.csv"),
                                  deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 1, deadline_ms);
        QCOMPARE(form.model().values[0][0], 7.0);
        QCOMPARE(form.series1->dataCount(), 1);
        QCOMPARE(form.model().read_position, qint64(row(0, 30, 7.0).size()));
    }

    // A new log started under the same name, longer than what was read of the old one: the
    // chart shows the new file alone, not the old one continued with the new one's tail.
    void a_log_replaced_by_a_longer_one_is_read_from_its_start() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        const QByteArray header = "Record,Date,Time,Level,\r\n";
        home.write(QStringLiteral("LOG/site.csv"),
                   header + row(0, 0, 1.0) + row(1, 1, 2.0) + row(2, 2, 3.0));
        name_log_file(QStringLiteral("site.csv"));
        chart_window form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 3, deadline_ms);

        QByteArray replacement = header;
        for (int n = 0; n < 6; ++n)
            replacement += row(n, 30 + n, 20.0 + n, "13");
        home.write(QStringLiteral("LOG/site.tmp"), replacement);
        QVERIFY(std::rename(QFile::encodeName(home.file(QStringLiteral("LOG/site.tmp"))),
                            QFile::encodeName(home.file(QStringLiteral("LOG/site.csv")))) == 0);

        QTRY_VERIFY_WITH_TIMEOUT(form.model().point_count == 6 && form.model().values[0][0] == 20.0,
                                 deadline_ms);
        QCOMPARE(QList<double>(form.model().values[0].begin(), form.model().values[0].begin() + 6),
                 (QList<double>{20, 21, 22, 23, 24, 25}));
        QCOMPARE(form.series1->dataCount(), 6);
        QCOMPARE(form.model().read_position, qint64(replacement.size()));
        // Still following: the view ends at the new file's last row.
        QTRY_VERIFY_WITH_TIMEOUT(
            qAbs(form.chart->xAxis->range().upper - form.model().times[5]) < 1e-9, deadline_ms);

        // And the new file is followed as it grows.
        append(home.file(QStringLiteral("LOG/site.csv")), row(6, 36, 26.0, "13"));
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 7, deadline_ms);
    }

    // A sensor that stops delivering: its rows hold nan. The curve breaks, and the axis keeps
    // to the values there are instead of stretching down to 0.
    void rows_without_a_value_are_gaps_while_following() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        const QString log = home.file(QStringLiteral("LOG/site.csv"));
        home.write(QStringLiteral("LOG/site.csv"),
                   "Record,Date,Time,Pore pressure,\r\n" + row(0, 0, 101.0) + row(1, 1, 102.0));
        name_log_file(QStringLiteral("site.csv"));
        chart_window form({QStringLiteral("p=1")});
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 2, deadline_ms);

        append(log, row(2, 2, qQNaN()) + row(3, 3, qQNaN()));
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 4, deadline_ms);
        append(log, row(4, 4, 103.0));
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 5, deadline_ms);
        QVERIFY(std::isnan(form.model().values[0][2]) && std::isnan(form.model().values[0][3]));
        QCOMPARE(form.series1->dataCount(), 5);
        QVERIFY(form.chart->yAxis->range().lower > 90);
        QVERIFY(form.chart->yAxis->range().contains(101) &&
                form.chart->yAxis->range().contains(103));
    }

    // Each poll reads what was appended since the last, also while the file keeps growing: no
    // poll waits for the writer to pause.
    void every_poll_reads_the_rows_appended_since_the_last() {
        test_home home;
        const QString log = site_log(home, row(0, 0, 1.0));
        chart_window form({QStringLiteral("p=1")});
        form.poll_timer->stop(); // the polls are made here
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 1, deadline_ms);
        for (int n = 1; n < 8; ++n) {
            append(log, row(n, n, 1.0 + n));
            form.poll_files();
            QCOMPARE(form.model().point_count, n + 1);
            QCOMPARE(form.series1->dataCount(), n + 1);
        }
        // Half a row waits for its end.
        append(log, "8,12 Dec 2023, 10:08");
        form.poll_files();
        QCOMPARE(form.model().point_count, 8);
        append(log, ":00,9.000000\r\n");
        form.poll_files();
        QCOMPARE(form.model().point_count, 9);
    }

    // A writer appending a row every 100 ms: the chart shows new rows while it writes, not
    // once it has stopped. How soon each row shows is printed.
    void a_log_written_without_pause_is_followed_as_it_grows() {
        test_home home;
        const QString log = site_log(home, row(0, 0, 1.0));
        chart_window form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 1, deadline_ms);

        constexpr int rows = 600; // a minute of writing: far longer than the test needs
        QElapsedTimer clock;
        clock.start();
        QVector<qint64> written_at{0};
        QVector<qint64> shown_at{0};
        QTimer writer;
        writer.setInterval(100);
        QObject::connect(&writer, &QTimer::timeout, [&] {
            if (written_at.size() == rows)
                return writer.stop();
            const int n = written_at.size();
            append(log, row(n, n % 60, 1.0 + n, n < 60 ? "12" : "13"));
            written_at << clock.elapsed();
        });
        QObject::connect(&form, &chart_window::log_read, [&] {
            while (shown_at.size() < form.model().point_count)
                shown_at << clock.elapsed();
        });
        writer.start();
        QTRY_VERIFY_WITH_TIMEOUT(shown_at.size() >= 20, deadline_ms * 4);
        QVERIFY(writer.isActive()); // shown while the writer goes on
        QCOMPARE(form.series1->dataCount(), form.model().point_count);
        writer.stop();
        qint64 slowest = 0;
        for (int i = 1; i < shown_at.size(); ++i)
            slowest = std::max(slowest, shown_at.at(i) - written_at.at(i));
        qInfo("%d rows shown, the slowest %lld ms after it was written", int(shown_at.size()),
              slowest);
    }

    // A log read in many small shares: every row comes, the progress shows in the plot area and
    // the window answers while it reads.
    void a_big_log_is_read_to_its_end_in_shares() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        QByteArray log = "Record,Date,Time,Level,\r\n";
        constexpr int rows = 30000;
        for (int n = 0; n < rows; ++n)
            log += row(n, n % 60, n, n < 15000 ? "12" : "13");
        home.write(QStringLiteral("LOG/big.csv"), log);
        name_log_file(QStringLiteral("big.csv"));
        chart_window form({QStringLiteral("p=1")});
        form.read_share_bytes = 16 * 1024;
        form.progress_after_ms = 0;
        form.show();
        int turns = 0; // of the event loop while the log is read
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] { turns += form.reading() ? 1 : 0; });
        ticker.start();
        QTRY_VERIFY_WITH_TIMEOUT(form.reading(), deadline_ms);
        QCOMPARE(form.windowTitle(), QStringLiteral("Reading data - please wait"));
        QTRY_VERIFY_WITH_TIMEOUT(
            form.note->visible() &&
                form.note->text().startsWith(QLatin1String("Reading big.csv: ")) &&
                form.note->text().endsWith(QLatin1String(" %")),
            deadline_ms);
        QTRY_VERIFY_WITH_TIMEOUT(form.model().loaded, deadline_ms * 4);
        QVERIFY2(turns > 10, qPrintable(QString::number(turns)));
        QCOMPARE(form.model().point_count, rows);
        QCOMPARE(form.model().read_position, qint64(log.size()));
        QCOMPARE(form.series1->dataCount(), rows);
        QVERIFY(!form.note->visible());
        QCOMPARE(form.windowTitle(), QStringLiteral("Chart of big.csv"));
        // Live, at the last row.
        QVERIFY(form.model().is_live());
        QVERIFY(qAbs(form.chart->xAxis->range().upper - form.model().times[rows - 1]) < 1e-9);
    }

    // The plot area says why the chart is empty, and the reason goes with the cause.
    void an_empty_chart_says_why() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        const QString log = home.file(QStringLiteral("LOG/site.csv"));
        name_log_file(QStringLiteral("site.csv"));
        chart_window form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.note->text(), QStringLiteral("Log file not found: ") + log,
                                  deadline_ms);
        QVERIFY(form.note->visible());
        QVERIFY(!form.hint->visible());

        home.write(QStringLiteral("LOG/site.csv"), "Record,Date,Time,Level,\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(form.note->text(), QStringLiteral("No records yet in site.csv"),
                                  deadline_ms);
        append(log, row(0, 0, 1.0));
        QTRY_COMPARE_WITH_TIMEOUT(form.model().point_count, 1, deadline_ms);
        QTRY_VERIFY_WITH_TIMEOUT(!form.note->visible(), deadline_ms);

        // Another file put in its place, in UTF-16.
        const QString text =
            QStringLiteral("Record,Date,Time,Level,\r\n0,12 Dec 2023, 10:00:00,1\r\n");
        QByteArray utf16("\xff\xfe");
        utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        home.write(QStringLiteral("LOG/site.tmp"), utf16);
        QVERIFY(std::rename(QFile::encodeName(home.file(QStringLiteral("LOG/site.tmp"))),
                            QFile::encodeName(log)) == 0);
        QTRY_COMPARE_WITH_TIMEOUT(form.note->text(),
                                  QStringLiteral("Not a log this viewer reads: UTF-16 text"),
                                  deadline_ms);
        QCOMPARE(form.model().point_count, 0);
        QCOMPARE(form.series1->dataCount(), 0);
    }
};

QTEST_MAIN(tst_viewer_following)
#include "tst_viewer_following.moc"
