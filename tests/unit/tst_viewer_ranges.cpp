// The arithmetic of the viewer's ranges: rounded value axes, zooming, span texts, and the
// searches over the point store.

#include "chart_model.h"
#include "view_ranges.h"

#include <QtTest>

namespace {

chart_model with_points(const QList<double>& x, const QList<double>& y) {
    chart_model m;
    m.init_defaults();
    for (int i = 0; i < x.size(); ++i)
        m.add_point(x.at(i), y.at(i), -y.at(i));
    return m;
}

} // namespace

class tst_viewer_ranges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rounded_range_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("axis_min");
        QTest::addColumn<double>("span");
        QTest::newRow("12.3 to 15.8") << 12.3 << 15.8 << 11.0 << 10.0;
        QTest::newRow("-3.7 to -1.2") << -3.7 << -1.2 << -4.0 << 5.0;
        QTest::newRow("equal values") << 7.0 << 7.0 << 6.999 << 0.01;
        QTest::newRow("2c step") << 0.0 << 1.0 << -0.2 << 2.0;
        QTest::newRow("exactly c is not enough") << 0.0 << 2.0 / 3 << -0.2 << 2.0;
        QTest::newRow("large") << 1000.0 << 4000.0 << 500.0 << 5000.0;
        QTest::newRow("no decade holds it") << 0.0 << 1e18 << -5e16 << 5e17;
    }
    void rounded_range() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, axis_min);
        QFETCH(double, span);
        const auto [lower, got_span] = ::rounded_range(min, max);
        QCOMPARE(got_span, span);
        QVERIFY2(qAbs(lower - axis_min) < span * 1e-9, qPrintable(QString::number(lower)));
        if (span < 5e17)
            QVERIFY(lower <= min && lower + got_span >= max); // the values fit
    }

    void zoom_data() {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("new_lower");
        QTest::addColumn<double>("new_upper");
        QTest::newRow("In") << 11.0 << 21.0 << 0.5 << 13.5 << 18.5;
        QTest::newRow("Out after In") << 13.5 << 18.5 << 2.0 << 11.0 << 21.0;
        QTest::newRow("second Out") << 11.0 << 21.0 << 2.0 << 6.0 << 26.0;
        QTest::newRow("negative axis") << -4.0 << 1.0 << 0.5 << -2.75 << -0.25;
    }
    void zoom() {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, factor);
        QFETCH(double, new_lower);
        QFETCH(double, new_upper);
        const auto [l, u] = zoom_value_range(lower, upper, factor);
        QCOMPARE(l, new_lower);
        QCOMPARE(u, new_upper);
    }

    void span_text_data() {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("300 minutes") << 300.0 << "5.0 Hours";
        QTest::newRow("15 minutes") << 15.0 << "15.0 Minutes";
        QTest::newRow("7 days") << 10080.0 << "7.0 Days";
        QTest::newRow("1 minute") << 1.0 << "1.0 Minutes";
        QTest::newRow("1 hour") << 60.0 << "1.0 Hours";
        QTest::newRow("two significant digits") << 75.0 << "1.3 Hours";
        QTest::newRow("12.5 hours") << 750.0 << "13.0 Hours";
        QTest::newRow("just under a day") << 1438.0 << "24.0 Hours";
        QTest::newRow("all") << 99999.0 << "69.0 Days";
        QTest::newRow("150 days, no exponent") << 216000.0 << "150.0 Days";
    }
    void span_text() {
        QFETCH(double, minutes);
        QFETCH(QString, text);
        QCOMPARE(::span_text(minutes / 1440), text);
    }

    void timespan_table() {
        QCOMPARE(timespan_count, 10);
        QCOMPARE(QLatin1String(timespan_texts[3]), QLatin1String("1 hour"));
        QCOMPARE(timespan_minutes[3], 60);
        QCOMPARE(QLatin1String(timespan_texts[9]), QLatin1String("all"));
        QCOMPARE(timespan_minutes[9], 99999);
    }

    void x_indexes_data() {
        QTest::addColumn<double>("tmin");
        QTest::addColumn<double>("tmax");
        QTest::addColumn<int>("k0");
        QTest::addColumn<int>("k1");
        // Points at 1, 2, 3, 4, 5.
        QTest::newRow("inside, one point beyond the right edge") << 1.5 << 3.5 << 1 << 3;
        QTest::newRow("edges on points") << 2.0 << 4.0 << 2 << 4;
        QTest::newRow("view after all points") << 6.0 << 7.0 << 0 << 4;
        QTest::newRow("view before all points") << 0.0 << 0.5 << 0 << 0;
        QTest::newRow("view covering all") << 0.0 << 9.0 << 0 << 4;
    }
    void x_indexes() {
        QFETCH(double, tmin);
        QFETCH(double, tmax);
        QFETCH(int, k0);
        QFETCH(int, k1);
        const chart_model m = with_points({1, 2, 3, 4, 5}, {10, 30, 20, 50, 40});
        QCOMPARE(m.index_range(tmin, tmax), std::make_pair(k0, k1));
    }

    void y_minmax_data() {
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("k0");
        QTest::addColumn<int>("k1");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("series 1") << 1 << 1 << 3 << 20.0 << 50.0;
        QTest::newRow("series 2") << 2 << 1 << 3 << -50.0 << -20.0;
        QTest::newRow("one point") << 1 << 2 << 2 << 20.0 << 20.0;
        QTest::newRow("k1 before k0") << 1 << 3 << 1 << 50.0 << 50.0;
    }
    void y_minmax() {
        QFETCH(int, series);
        QFETCH(int, k0);
        QFETCH(int, k1);
        QFETCH(double, min);
        QFETCH(double, max);
        const chart_model m = with_points({1, 2, 3, 4, 5}, {10, 30, 20, 50, 40});
        QCOMPARE(m.value_range(series - 1, k0, k1), std::make_pair(min, max));
    }

    void point_arrays_grow_by_1000_places() {
        chart_model m;
        m.init_defaults();
        QCOMPARE(m.point_count, 0);
        QCOMPARE(m.allocated, 1000);
        for (int i = 0; i < 996; ++i)
            m.add_point(i, i, i);
        QCOMPARE(m.allocated, 1000); // 4 places free: the next point grows the arrays
        m.add_point(996, 0, 0);
        QCOMPARE(m.allocated, 2000);
        for (int i = 997; i < 1000; ++i)
            m.add_point(i, i, -i);
        QCOMPARE(m.point_count, 1000);
        QCOMPARE(m.allocated, 2000);
        QCOMPARE(m.times[500], 500.0);
        QCOMPARE(m.values[1][999], -999.0);
    }

    void zero_index_col_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("index");
        QTest::newRow("column D") << 4 << 1 << 3;
        QTest::newRow("column A") << 1 << 2 << 0;
        QTest::newRow("column 0") << 0 << 1 << 0;
        QTest::newRow("other series") << 4 << 3 << 0;
    }
    void zero_index_col() {
        QFETCH(int, column);
        QFETCH(int, series);
        QFETCH(int, index);
        chart_model m;
        m.column[0] = m.column[1] = column;
        QCOMPARE(m.field_index(series - 1), index);
    }

    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("chart");
        QTest::newRow("p=3") << QStringList{"p=3"} << 3;
        QTest::newRow("only the first counts") << QStringList{"p=2", "p=4"} << 2;
        QTest::newRow("every p= removed") << QStringList{"p=p=4"} << 4;
        QTest::newRow("none") << QStringList{} << 0;
        QTest::newRow("not a number") << QStringList{"p=abc"} << 0;
        QTest::newRow("no p=") << QStringList{"7"} << 7;
        QTest::newRow("garbage") << QStringList{"--help"} << 0;
    }
    void arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, chart);
        chart_model m;
        m.init_defaults();
        m.take_arguments(arguments);
        QCOMPARE(m.chart_number, chart);
        QCOMPARE(m.argument, arguments.value(0));
    }
};

QTEST_GUILESS_MAIN(tst_viewer_ranges)
#include "tst_viewer_ranges.moc"
