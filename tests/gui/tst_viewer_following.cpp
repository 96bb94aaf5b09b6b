// The viewer following a log while rows are appended to it, driven only by its own 250 ms poll
// of the recorder's files (offscreen).

#include "Unit1.h"
#include "fast_line_series.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QtTest>
#include <qcustomplot.h>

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

        TForm1 form({QStringLiteral("p=1")});
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 2, deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), QStringLiteral("Chart of site.csv"),
                                  deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.Chart1->yAxis->label(), QStringLiteral("Level m"),
                                  deadline_ms);
        QVERIFY(form.get_islive());
        QCOMPARE(form.Series1->dataCount(), 2);

        // Rows arrive one by one; each is picked up by itself.
        for (int n = 2; n < 6; ++n) {
            append(log, row(n, n, n == 5 ? 42.0 : 1.0 + n));
            QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, n + 1, deadline_ms);
        }
        QCOMPARE(form.yyv[5], 42.0);
        QCOMPARE(form.Series1->dataCount(), 6);
        // Live: the view ends at the newest point and the left axis takes in its value.
        const double newest = form.xxv[5];
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(form.Chart1->xAxis->range().upper - newest) < 1e-9,
                                 deadline_ms);
        QVERIFY(form.Chart1->yAxis->range().contains(42.0));
    }

    void a_new_log_file_starts_a_new_chart() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        home.write(QStringLiteral("LOG/first.csv"),
                   row(0, 0, 1.0) + row(1, 1, 2.0) + row(2, 2, 3.0));
        home.write(QStringLiteral("LOG/second.csv"), row(0, 30, 7.0));
        name_log_file(QStringLiteral("first.csv"));
        TForm1 form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 3, deadline_ms);

        name_log_file(QStringLiteral("second.csv"));
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), QStringLiteral("Chart of second.csv"),
                                  deadline_ms);
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 1, deadline_ms);
        QCOMPARE(form.yyv[0], 7.0);
        QCOMPARE(form.Series1->dataCount(), 1);
        QCOMPARE(form.fp_pos, qint64(row(0, 30, 7.0).size()));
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
        TForm1 form({QStringLiteral("p=1")});
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 3, deadline_ms);

        QByteArray replacement = header;
        for (int n = 0; n < 6; ++n)
            replacement += row(n, 30 + n, 20.0 + n, "13");
        home.write(QStringLiteral("LOG/site.tmp"), replacement);
        QVERIFY(std::rename(QFile::encodeName(home.file(QStringLiteral("LOG/site.tmp"))),
                            QFile::encodeName(home.file(QStringLiteral("LOG/site.csv")))) == 0);

        QTRY_VERIFY_WITH_TIMEOUT(form.Nvals == 6 && form.yyv[0] == 20.0, deadline_ms);
        QCOMPARE(QList<double>(form.yyv.begin(), form.yyv.begin() + 6),
                 (QList<double>{20, 21, 22, 23, 24, 25}));
        QCOMPARE(form.Series1->dataCount(), 6);
        QCOMPARE(form.fp_pos, qint64(replacement.size()));
        // Still following: the view ends at the new file's last row.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(form.Chart1->xAxis->range().upper - form.xxv[5]) < 1e-9,
                                 deadline_ms);

        // And the new file is followed as it grows.
        append(home.file(QStringLiteral("LOG/site.csv")), row(6, 36, 26.0, "13"));
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 7, deadline_ms);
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
        TForm1 form({QStringLiteral("p=1")});
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 2, deadline_ms);

        append(log, row(2, 2, qQNaN()) + row(3, 3, qQNaN()));
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 4, deadline_ms);
        append(log, row(4, 4, 103.0));
        QTRY_COMPARE_WITH_TIMEOUT(form.Nvals, 5, deadline_ms);
        QVERIFY(std::isnan(form.yyv[2]) && std::isnan(form.yyv[3]));
        QCOMPARE(form.Series1->dataCount(), 5);
        QVERIFY(form.Chart1->yAxis->range().lower > 90);
        QVERIFY(form.Chart1->yAxis->range().contains(101) &&
                form.Chart1->yAxis->range().contains(103));
    }
};

QTEST_MAIN(tst_viewer_following)
#include "tst_viewer_following.moc"
