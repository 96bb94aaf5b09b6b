// The arithmetic of the viewer's ranges: rounded value axes, zooming, span texts, and the
// searches over the point store.

#include "chart_model.h"
#include "view_ranges.h"

#include <QtTest>

namespace {

// Series 2 gets each value negated, so one set of points serves both series: for indexes 1 to 3
// (values 30, 20, 50), series 1 spans 20 to 50 and series 2 spans -50 to -20.
chart_model with_points(const QList<double>& x, const QList<double>& y) {
    chart_model m;
    // Called before any add_point; the growth test shows that it leaves no points and 1000 places.
    m.init_defaults();
    for (int i = 0; i < x.size(); ++i)
        m.add_point(x.at(i), y.at(i), -y.at(i));
    return m;
}

} // namespace

// Each *_data slot fills named columns row by row, and QtTest then runs the slot of the same name
// once per row, where QFETCH reads that row's values.
class tst_viewer_ranges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any magnitude, negative too. axis_min NaN: where rounding makes the multiple of a tenth of
    // the span fall on either side, only the fit is checked.
    void rounded_range_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("axis_min");
        QTest::addColumn<double>("span");
        const double either = qQNaN();
        // Span 10 with the lower end on a whole tenth of it (11): 11 to 21 holds 12.3 to 15.8, and
        // 11 lies within a fifth of the span (2) below 12.3.
        QTest::newRow("12.3 to 15.8") << 12.3 << 15.8 << 11.0 << 10.0;
        QTest::newRow("-3.7 to -1.2") << -3.7 << -1.2 << -4.0 << 5.0;
        // This row and the next, 0 to 1 and 0 to 2/3, expect the same result: span 2, with the
        // lower end one tenth of it below zero.
        QTest::newRow("2c step") << 0.0 << 1.0 << -0.2 << 2.0;
        QTest::newRow("exactly c is not enough") << 0.0 << 2.0 / 3 << -0.2 << 2.0;
        QTest::newRow("large") << 1000.0 << 4000.0 << 500.0 << 5000.0;
        // Far from zero the rows still expect lower ends on whole tenths of the span: -2e17 for
        // 2e18, and 5e17 and -3.5e18 for 5e18.
        QTest::newRow("0 to 1e18") << 0.0 << 1e18 << -2e17 << 2e18;
        QTest::newRow("1e18 to 3e18") << 1e18 << 3e18 << 5e17 << 5e18;
        QTest::newRow("-3e18 to -1e18") << -3e18 << -1e18 << -3.5e18 << 5e18;
        QTest::newRow("9e-7 to 9.5e-7") << 9e-7 << 9.5e-7 << either << 1e-7;
        QTest::newRow("-9.5e-7 to -9e-7") << -9.5e-7 << -9e-7 << either << 1e-7;
        QTest::newRow("1e-9 to 2e-9") << 1e-9 << 2e-9 << either << 2e-9;
        // A constant: a small span with the value in the middle.
        QTest::newRow("constant 7") << 7.0 << 7.0 << 6.9 << 0.2;
        // Zero still gets a span that is not zero, 0.01, and a lower end of -0.005 centres it.
        QTest::newRow("constant 0") << 0.0 << 0.0 << -0.005 << 0.01;
        QTest::newRow("constant -250") << -250.0 << -250.0 << -255.0 << 10.0;
        QTest::newRow("constant 3e18") << 3e18 << 3e18 << 2.95e18 << 1e17;
        QTest::newRow("constant 9e-7") << 9e-7 << 9e-7 << 8.9e-7 << 2e-8;
    }
    void rounded_range() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, axis_min);
        QFETCH(double, span);
        // The pair is the lower end and the span; the upper end is lower + span.
        const auto [lower, got_span] = ::rounded_range(min, max);
        QCOMPARE(got_span, span);
        // The lower end is compared within a billionth of the span, because values such as 6.9 or
        // -0.2 come out of floating-point arithmetic; NaN rows skip this and keep only the checks
        // that follow.
        if (!qIsNaN(axis_min))
            QVERIFY2(qAbs(lower - axis_min) < span * 1e-9, qPrintable(QString::number(lower)));
        QVERIFY(lower <= min && lower + got_span >= max); // the values fit
        // A constant must sit in the middle (6.9 + 0.2 / 2 = 7). Any other range must start no
        // more than a fifth of the span below its minimum: for the first row that is 12.3 - 10 / 5
        // = 10.3. The factor 1.000001 leaves room for rounding when the lower end lies exactly a
        // fifth below.
        if (min == max)
            QVERIFY(qAbs(lower + got_span / 2 - min) <= span * 1e-9); // in the middle
        else
            QVERIFY(lower >= min - got_span / 5 * 1.000001); // and fill the axis
    }

    // The rows keep the centre and scale the width by the factor. 11 to 21 has centre 16 and
    // half-width 5, so 0.5 gives 13.5 to 18.5, and 2 brings that back. -4 to 1 has centre -1.5 and
    // half-width 2.5, which gives -2.75 to -0.25.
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

    // Spans are printed rounded to two significant digits with one decimal: 75 minutes is 1.25
    // hours, shown as 1.3; 750 minutes is 12.5 hours, shown as 13.0. The unit follows the
    // unrounded span, so 1438 minutes (23.97 hours) prints 24.0 Hours, not days. 150 days prints
    // in full, with no exponent.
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
        // span_text takes days, hence the division by the 1440 minutes of a day.
        QCOMPARE(::span_text(minutes / 1440), text);
    }

    // The table of span choices has 10 entries. Index 3 is "1 hour" at 60 minutes, and the last,
    // "all", is 99999 minutes, which span_text shows as 69.0 Days.
    void timespan_table() {
        QCOMPARE(timespan_count, 10);
        QCOMPARE(QLatin1String(timespan_texts[3]), QLatin1String("1 hour"));
        QCOMPARE(timespan_minutes[3], 60);
        QCOMPARE(QLatin1String(timespan_texts[9]), QLatin1String("all"));
        QCOMPARE(timespan_minutes[9], 99999);
    }

    // Points at times 1 to 5 have indexes 0 to 4. In these rows k0 is the first point after tmin
    // and k1 the first point after tmax, held to 4: 1.5 to 3.5 gives 1 (time 2) and 3 (time 4).
    // When no point lies after tmin, as for 6 to 7, k0 is 0.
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

    // k1 is inclusive: indexes 1 to 3 take the values 30, 20 and 50. When k1 comes before k0, only
    // the point at k0 counts, so 3 to 1 gives 50 for both ends.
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
        // The rows number series from 1, while value_range takes them from 0.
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
        // This is the 997th point: only 4 places were free, so the arrays grow by 1000 places.
        m.add_point(996, 0, 0);
        QCOMPARE(m.allocated, 2000);
        for (int i = 997; i < 1000; ++i)
            m.add_point(i, i, -i);
        QCOMPARE(m.point_count, 1000);
        QCOMPARE(m.allocated, 2000);
        // Points added before the growth keep their values after it; series 2 holds the negated
        // values, so its last one is -999.
        QCOMPARE(m.times[500], 500.0);
        QCOMPARE(m.values[1][999], -999.0);
    }

    // field_index gives the chosen column minus one (column D, 4, gives 3). It gives 0 for column
    // 0, and 0 for a third series, which is not set here.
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
        // There is no init_defaults here; only the two column entries are set.
        chart_model m;
        m.column[0] = m.column[1] = column;
        QCOMPARE(m.field_index(series - 1), index);
    }

    // The columns the Series menus offer: the log's, else the variable list's, else 100; and
    // always the chosen ones.
    void series_menus_offer_the_logs_columns_data() {
        QTest::addColumn<int>("log_columns");
        QTest::addColumn<int>("varlist_columns");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("offered");
        QTest::newRow("the log's") << 7 << 255 << 4 << 7;
        QTest::newRow("no log read: the variable list's") << 0 << 12 << 4 << 12;
        QTest::newRow("neither") << 0 << 0 << 4 << 100;
        // A chosen column above the log's count raises the offer to it (30 rather than 7), and a
        // count above 500 is cut to 500.
        QTest::newRow("a chosen column beyond the log") << 7 << 0 << 30 << 30;
        QTest::newRow("no more than there are names") << 900 << 0 << 3 << 500;
    }
    void series_menus_offer_the_logs_columns() {
        QFETCH(int, log_columns);
        QFETCH(int, varlist_columns);
        QFETCH(int, chosen);
        QFETCH(int, offered);
        chart_model m;
        m.init_defaults();
        m.contents.columns = log_columns;
        m.varlist_columns = varlist_columns;
        // Only series 2 is set; series 1 keeps what init_defaults gave it.
        m.column[1] = chosen;
        QCOMPARE(m.menu_column_count(), offered);
    }

    void arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("chart");
        // Every "p=" is removed from the first argument and the rest is read as the chart number,
        // so "p=p=4" gives 4 and "7" gives 7. Text that is no number gives 0, and so does no
        // argument.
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
        // The first argument is kept as given; QStringList::value(0) yields an empty string when
        // there is none.
        QCOMPARE(m.argument, arguments.value(0));
    }
};

// Builds main() around a non-GUI application object.
QTEST_GUILESS_MAIN(tst_viewer_ranges)
#include "tst_viewer_ranges.moc"
