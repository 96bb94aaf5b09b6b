// What the viewer's chart shows, offscreen: time labels that neither overlap nor run past the
// axis at any span, axes readable on any background, gaps where the log has no value, the hint
// on a first start, the read-out under the mouse, decoded names, and saving or copying the chart.

#include "chart_colours.h"
#include "chart_readout.h"
#include "chart_window.h"
#include "fast_line_series.h"
#include "folders.h"
#include "image_export.h"
#include "parse_vars_cfg.h"
#include "test_home.h"
#include "view_ranges.h"

#include <QClipboard>
#include <QColorDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>
#include <qcustomplot.h>

#include <functional>

namespace {

// How long names_with_ampersands_read_as_typed keeps retrying its comparison while it waits for
// the Series1 item to show the saved variable list.
constexpr int deadline_ms = 15000;

// A header row and four rows half a minute apart, from 10:20:30 to 10:22:00. Level is column D and
// Temp is column E, so the tests pick them with item 4 and item 5, because item 0 is "Hide".
const QByteArray example_log = "Record,Date,Time,Level,Temp,\r\n"
                               "0,12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"
                               "1,12 Dec 2023, 10:21:00,1.510000,-0.200000\r\n"
                               "2,12 Dec 2023, 10:21:30,12.300000,-3.700000\r\n"
                               "3,12 Dec 2023, 10:22:00,15.800000,-1.200000\r\n";

// A level that stops being delivered twice: three rows without a value, then a single value
// between two more gaps. Temp keeps its values. One row a minute from 10:00.
const QByteArray failing_sensor_log = "Record,Date,Time,Level,Temp,\r\n"
                                      "0,12 Dec 2023, 10:00:00,10.000000,5.000000\r\n"
                                      "1,12 Dec 2023, 10:01:00,11.000000,5.100000\r\n"
                                      "2,12 Dec 2023, 10:02:00,nan,5.200000\r\n"
                                      "3,12 Dec 2023, 10:03:00,nan,5.300000\r\n"
                                      "4,12 Dec 2023, 10:04:00,-nan,5.400000\r\n"
                                      "5,12 Dec 2023, 10:05:00,12.000000,5.500000\r\n"
                                      "6,12 Dec 2023, 10:06:00,13.000000,5.600000\r\n"
                                      "7,12 Dec 2023, 10:07:00,nan,5.700000\r\n"
                                      "8,12 Dec 2023, 10:08:00,12.500000,5.800000\r\n"
                                      "9,12 Dec 2023, 10:09:00,inf,5.900000\r\n"
                                      "10,12 Dec 2023, 10:10:00,12.000000,6.000000\r\n";

// Only writes the file under the test home's LOG folder and sets the model's name and full path.
// Nothing here reads the log; the calls that follow, such as choose_series1, work from these two
// fields.
void use_log(const test_home& home, chart_window& form, const QByteArray& log) {
    home.write(QStringLiteral("LOG/test.csv"), log);
    form.model().log_name = QStringLiteral("test.csv");
    form.model().log_path = home.file(QStringLiteral("LOG/test.csv"));
}

// The chart drawn and laid out as the user sees it: the time labels are chosen for the axis's
// width, which is known once the chart has been laid out.
void settle(chart_window& form) {
    form.chart->replot();
    // The first replot gives the axis rect its size. Processing events lets the layout that
    // showing the window started take effect, so the second replot picks ticks and labels for the
    // final width.
    QCoreApplication::processEvents();
    form.chart->replot();
}

// The window shown and following the log, with the span of a "Timespan" item.
void show_following(chart_window& form, int span_item) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.go_live();
    // The index follows the order the test rows name: 0 is 1 min, 2 is 15 min, 3 is 1 hour, 6 is
    // 24 hours, 7 is 7 days and 9 is all.
    form.timespan_items[size_t(span_item)]->trigger();
    settle(form);
}

// Where QCustomPlot puts the tick labels of an axis: centred on the tick, beside the axis.
QList<QRect> tick_label_boxes(const QCPAxis* axis) {
    QList<QRect> boxes;
    const QFontMetrics metrics(axis->tickLabelFont());
    const QRect area = axis->axisRect()->rect();
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    for (int i = 0; i < ticks.size(); ++i) {
        // QCustomPlot draws nothing for an empty label or for a tick outside the visible range, so
        // neither gets a box.
        if (labels.at(i).isEmpty() || !axis->range().contains(ticks.at(i)))
            continue;
        // A zero rect with TextDontClip measures the whole text, and a label with a line break is
        // as tall as its lines together, e.g. "10:21:30" over "12/12".
        const QSize size =
            metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, labels.at(i))
                .size();
        const double at = axis->coordToPixel(ticks.at(i));
        // The tick's outward length plus the padding separates the axis line from the label's near
        // edge.
        const int gap = axis->tickLengthOut() + axis->tickLabelPadding();
        switch (axis->axisType()) {
        case QCPAxis::atBottom:
            // Centred on the tick, for example a tick at pixel 300 with a label 60 wide gives left
            // 270 and right 329, since QRect's right is left + width - 1.
            boxes << QRect(int(std::lround(at - size.width() / 2.0)), area.bottom() + gap,
                           size.width(), size.height());
            break;
        case QCPAxis::atLeft:
            // The box's right edge sits the gap to the left of the plot area; vertically it is
            // centred on the tick.
            boxes << QRect(area.left() - gap - size.width(),
                           int(std::lround(at - size.height() / 2.0)), size.width(), size.height());
            break;
        default:
            // yAxis2, the right-hand value axis, lands here.
            boxes << QRect(area.right() + gap, int(std::lround(at - size.height() / 2.0)),
                           size.width(), size.height());
            break;
        }
    }
    return boxes;
}

// Builds the failure message: each box as left..right in pixels, then the plot area's span, e.g.
// "270..329 400..459 in 60..620".
QString describe(const QList<QRect>& boxes, const QCPAxis* axis) {
    QStringList parts;
    for (int i = 0; i < boxes.size(); ++i)
        parts << QStringLiteral("%1..%2").arg(boxes.at(i).left()).arg(boxes.at(i).right());
    return parts.join(QLatin1Char(' ')) + QStringLiteral(" in %1..%2")
                                              .arg(axis->axisRect()->rect().left())
                                              .arg(axis->axisRect()->rect().right());
}

// Whether the chart image has a pixel of colour in the plot area between the pixel columns
// from and to (inclusive).
bool has_colour(const QImage& image, const QRect& area, int from, int to, const QColor& colour) {
    // Columns are clamped to the plot area, and every row of the area is scanned. Only an exact
    // colour match counts, so blended edge pixels of a line do not.
    for (int x = std::max(from, area.left()); x <= std::min(to, area.right()); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Runs act (which opens a modal dialog) and handles the dialog with answer once it shows.
template <class Dialog>
void with_dialog(const std::function<void()>& act, const std::function<void(Dialog*)>& answer) {
    // Set inside the timer's handler, which runs in the dialog's own event loop while act is still
    // blocked in it.
    bool answered = false;
    QTimer poll;
    // act does not return until the dialog closes, so the dialog can only be found by polling
    // every 10 ms from within its event loop.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped first so that answer runs once, even if the dialog stays active
            // during answer.
            poll.stop();
            answered = true;
            answer(dialog);
        }
    });
    poll.start();
    act();
    // Fails the test if the dialog of type Dialog never became the active modal widget while act
    // ran.
    QVERIFY(answered);
}

// Sets the chosen colour in the dialog that the Background action opens and accepts it, as a user
// would.
void click_background_colour(chart_window& form, const QColor& colour) {
    with_dialog<QColorDialog>([&] { form.background_colour_action->trigger(); },
                              [&](QColorDialog* dialog) {
                                  dialog->setCurrentColor(colour);
                                  dialog->accept();
                              });
}

} // namespace

// Each private slot is a test. Qt Test runs a slot's _data function first, then runs the slot once
// for each row that function adds.
class tst_viewer_chart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every "Timespan" item at the window's first size and at 640 x 400, with both value axes.
    void time_labels_neither_overlap_nor_run_past_the_axis_data() {
        // The rows are the 10 "Timespan" items times 2 sizes, 20 in all.
        QTest::addColumn<int>("item");
        QTest::addColumn<QSize>("size");
        const char* const spans[] = {"1 min",   "5 min",   "15 min", "1 hour",  "6 hour",
                                     "12 hour", "24 hour", "7 days", "30 days", "all"};
        // QSize() is invalid and empty: those rows leave the window at its first size.
        for (const QSize& size : {QSize(), QSize(640, 400)})
            for (int item = 0; item < 10; ++item)
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2")
                                             .arg(QLatin1String(spans[item]))
                                             .arg(size.isEmpty() ? QStringLiteral("first size")
                                                                 : QStringLiteral("640 x 400"))))
                    << item << size;
    }
    void time_labels_neither_overlap_nor_run_past_the_axis() {
        QFETCH(int, item);
        QFETCH(QSize, size);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, example_log);
        form.choose_series1(4);
        form.choose_series2(5);
        // An invalid size skips the resize, so the window keeps the size it was built with.
        if (size.isValid())
            form.resize(size);
        show_following(form, item);

        const QCPAxis* time = form.chart->xAxis;
        const QList<QRect> boxes = tick_label_boxes(time);
        const QString seen = describe(boxes, time);
        // Fewer than three labels would pass the overlap checks trivially, so a minimum count is
        // required.
        QVERIFY2(boxes.size() >= 3, qPrintable(seen)); // labels are there to be read
        const QRect area = time->axisRect()->rect();
        for (int i = 0; i < boxes.size(); ++i) {
            // A box may end one pixel beyond the area's last column, but it must not start before
            // its first.
            QVERIFY2(boxes.at(i).left() >= area.left() && boxes.at(i).right() <= area.right() + 1,
                     qPrintable(seen));
            // Besides staying within the axis's span, each label must fit inside the chart widget,
            // not just inside the plot area.
            QVERIFY2(form.chart->rect().contains(boxes.at(i)), qPrintable(seen));
            // j starts after i, so each pair of boxes is compared once.
            for (int j = i + 1; j < boxes.size(); ++j)
                QVERIFY2(!boxes.at(i).intersects(boxes.at(j)), qPrintable(seen));
        }
        // The value axes' labels: one above the other, none cut off by the window.
        for (const QCPAxis* axis : {form.chart->yAxis, form.chart->yAxis2}) {
            const QList<QRect> values = tick_label_boxes(axis);
            QVERIFY(values.size() >= 3);
            for (int i = 0; i < values.size(); ++i) {
                QVERIFY(form.chart->rect().contains(values.at(i)));
                for (int j = i + 1; j < values.size(); ++j)
                    QVERIFY(!values.at(i).intersects(values.at(j)));
            }
        }
    }

    // What a label says: as much of the time as the step needs, and the year where one label
    // could not tell it (a span across the turn of a year, or of a year or more). Item -1: the
    // whole log in view.
    void time_labels_carry_what_the_step_needs_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("pattern");
        // The time is on the first line and month/day on the second, e.g. "10:21:30\n12/12" for
        // one minute and "10:21\n12/12" for one hour.
        QTest::newRow("1 min: seconds") << example_log << 0 << "^\\d\\d:\\d\\d:\\d\\d\\n12/12$";
        QTest::newRow("1 hour: minutes") << example_log << 3 << "^\\d\\d:\\d\\d\\n12/12$";
        QTest::newRow("24 hours within a year")
            << example_log << 6 << "^\\d\\d:\\d\\d\\n12/\\d\\d$";
        QTest::newRow("7 days: days") << example_log << 7 << "^12/\\d\\d$";
        // No header row; two rows twelve hours apart on either side of the new year, with the
        // value in column D.
        const QByteArray new_year = "0,31 Dec 2023, 20:00:00,1\r\n"
                                    "1,1 Jan 2024, 08:00:00,2\r\n";
        // A label on either side of midnight must show the full date with its year.
        QTest::newRow("24 hours across new year")
            << new_year << 6 << "^\\d\\d:\\d\\d\\n(12/31/2023|01/01/2024)$";
        QTest::newRow("7 days across new year") << new_year << 7 << "^\\d\\d/\\d\\d\\n(2023|2024)$";
        QByteArray two_years;
        // 24 rows, on the first of each month from January 2022 to December 2023; the value is the
        // month's index.
        for (int month = 0; month < 24; ++month)
            two_years += QByteArray::number(month) + ",1 " +
                         QByteArray("JanFebMarAprMayJunJulAugSepOctNovDec").mid(month % 12 * 3, 3) +
                         (month < 12 ? " 2022" : " 2023") + ", 00:00:00," +
                         QByteArray::number(month) + "\r\n";
        QTest::newRow("two years") << two_years << -1 << "^\\d\\d/\\d\\d\\n20\\d\\d$";
    }
    void time_labels_carry_what_the_step_needs() {
        QFETCH(QByteArray, log);
        QFETCH(int, item);
        QFETCH(QString, pattern);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, log);
        form.choose_series1(4);
        // No span item matches the whole log, so item -1 sets the time axis by hand from the first
        // time to the last one.
        if (item >= 0) {
            show_following(form, item);
        } else {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.chart->xAxis->setRange(form.model().times.front(),
                                        form.model().times[size_t(form.model().point_count - 1)]);
            settle(form);
        }
        const QRegularExpression expected(pattern);
        int labels = 0;
        // Empty labels stand for ticks without text and are skipped; only the labels that are
        // shown must match.
        for (const QString& label : form.chart->xAxis->tickVectorLabels()) {
            if (label.isEmpty())
                continue;
            ++labels;
            QVERIFY2(expected.match(label).hasMatch(), qPrintable(label));
        }
        // At least three labels must match, so a chart with no labels cannot pass.
        QVERIFY(labels >= 3);
    }

    // A log of one row: a mark inside the plot, the time axis around it.
    void a_single_row_shows() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, "Record,Date,Time,Level,\r\n0,12 Dec 2023, 10:20:30,7.5\r\n");
        // The model keeps the colour as an integer. A white background makes the blue mark's
        // pixels compare exactly.
        form.model().colour[chart_model::colour_background] = 0xFFFFFF;
        // Changing the model's colour alone is not enough; apply_colours puts it on the chart.
        form.apply_colours();
        form.choose_series1(4);
        show_following(form, 3);
        const QCPRange time = form.chart->xAxis->range();
        // With one row, the time axis is centred on that row's time.
        QVERIFY(qAbs(time.center() - form.model().times[0]) < 1e-9);
        QVERIFY(form.chart->yAxis->range().contains(7.5));
        // A single value still gets a value axis with a span greater than zero, so it can be
        // mapped to pixels.
        QVERIFY(form.chart->yAxis->range().size() > 0);
        const QImage image = form.chart->toPixmap().toImage();
        const QRect area = form.chart->axisRect()->rect();
        const int x = int(std::lround(form.chart->xAxis->coordToPixel(form.model().times[0])));
        const int y = int(std::lround(form.chart->yAxis->coordToPixel(7.5)));
        // The mark must be at least 5 pixels inside each edge of the plot area, not on its border.
        QVERIFY(area.adjusted(5, 5, -5, -5).contains(x, y));
        int marked = 0;
        // Counts blue pixels in the 13 by 13 square around the point. At least 12 means a visible
        // mark, more than a single pixel.
        for (int dx = -6; dx <= 6; ++dx)
            for (int dy = -6; dy <= 6; ++dy)
                marked += image.pixelColor(x + dx, y + dy) == QColor(Qt::blue) ? 1 : 0;
        QVERIFY2(marked >= 12, qPrintable(QString::number(marked)));
    }

    // The Series menus offer the log's columns by letter, with the names of the variable list.
    void series_menus_offer_the_logs_columns() {
        test_home home;
        // The list names columns D and E, which the log has, and column Z, which it has not.
        home.write(QStringLiteral("Config/varlist.xml"),
                   "<!DOCTYPE Config>\n<config>\n"
                   " <var col=\"D\" name=\"Level\" units=\"m\"/>\n"
                   " <var col=\"E\" name=\"Temp\" units=\"C\"/>\n"
                   " <var col=\"Z\" name=\"Unlogged\" units=\"\"/>\n"
                   "</config>\n");
        chart_window form({QStringLiteral("p=1")});
        // 27 is "Hide" plus columns A to Z, as far as the list's highest column, Z.
        QCOMPARE(int(form.series1_items.size()), 27); // before any log: the variable list's
        use_log(home, form, example_log);
        // After the log is set, choosing an item builds the menus anew from the log's columns.
        form.series1_items[4]->trigger();
        QStringList texts;
        for (QAction* item : form.series2_menu->actions())
            texts << item->text();
        // Columns without an entry in the list show their letter followed by an empty name and
        // empty units.
        QCOMPARE(texts, (QStringList{"Hide", "Col A  ", "Col B  ", "Col C  ", "Col D Level m",
                                     "Col E Temp C"}));
        // 6 is "Hide" plus the log's five columns, A to E; column Z is gone.
        QCOMPARE(int(form.series1_items.size()), 6);
        QVERIFY(form.series1_items[4]->isChecked());
        form.series2_items[5]->trigger();
        // The axis label is the name followed by the units.
        QCOMPARE(form.chart->yAxis2->label(), QStringLiteral("Temp C"));
    }

    // Values far from 1, large and small, constant or not: both axes take them in, with tick
    // labels that tell the ticks apart.
    void value_axes_fit_any_magnitude_data() {
        QTest::addColumn<QList<double>>("values1");
        QTest::addColumn<QList<double>>("values2");
        // 1e18 apart on the left axis and 1e-8 apart on the right: both far from 1.
        QTest::newRow("3e18 and 9e-7")
            << QList<double>{1e18, 3e18, 2e18} << QList<double>{9e-7, 9.2e-7, 9.1e-7};
        // Constant values still need a range with distinct ticks around them.
        QTest::newRow("constants")
            << QList<double>{3e18, 3e18, 3e18} << QList<double>{9e-7, 9e-7, 9e-7};
        QTest::newRow("negative") << QList<double>{-3e18, -1e18, -2e18}
                                  << QList<double>{-4.5e-9, -4e-9, -5e-9};
        // The left values differ only in the seventh significant digit, so the labels need enough
        // digits to tell the ticks apart. The right values are all zero.
        QTest::newRow("a million and a quarter")
            << QList<double>{1000000.25, 1000000.5, 1000000.75} << QList<double>{0, 0, 0};
    }
    void value_axes_fit_any_magnitude() {
        QFETCH(QList<double>, values1);
        QFETCH(QList<double>, values2);
        // A and B are columns D and E, chosen below as items 4 and 5.
        QByteArray log = "Record,Date,Time,A,B,\r\n";
        for (int i = 0; i < values1.size(); ++i)
            log += QByteArray::number(i) + ",12 Dec 2023, 10:2" + QByteArray::number(i) + ":00," +
                   QByteArray::number(values1.at(i), 'g', 17) + "," +
                   QByteArray::number(values2.at(i), 'g', 17) + "\r\n";
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, log);
        form.choose_series1(4);
        form.choose_series2(5);
        show_following(form, 3);
        const QList<double>* values[2] = {&values1, &values2};
        const QCPAxis* axes[2] = {form.chart->yAxis, form.chart->yAxis2};
        for (int s = 0; s < 2; ++s) {
            const QCPRange range = axes[s]->range();
            for (double v : *values[s])
                QVERIFY2(
                    range.contains(v),
                    qPrintable(
                        QStringLiteral("%1 in %2 .. %3").arg(v).arg(range.lower).arg(range.upper)));
            const auto [lo, hi] = std::minmax_element(values[s]->begin(), values[s]->end());
            // The values fill a good part of the axis, not a sliver of it.
            if (*hi > *lo)
                QVERIFY((*hi - *lo) / range.size() > 0.1);
            QStringList labels;
            for (const QString& label : axes[s]->tickVectorLabels())
                if (!label.isEmpty())
                    labels << label;
            // The labels must be at least three and, as the set size below shows, no two of them
            // the same.
            QVERIFY2(labels.size() >= 3, qPrintable(labels.join(QLatin1Char(' '))));
            QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        }
    }

    // The colour chosen through "Colours" > "Background"; the series keep blue and red.
    void axes_stay_readable_on_any_background_data() {
        QTest::addColumn<QColor>("background");
        // The rows include the two series colours themselves, and a mid grey close to the point
        // where dark and light text read equally well.
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("navy") << QColor(0, 0, 128);
        QTest::newRow("the series 1 colour") << QColor(0, 0, 255);
        QTest::newRow("the series 2 colour") << QColor(255, 0, 0);
        QTest::newRow("yellow") << QColor(Qt::yellow);
        QTest::newRow("mid grey") << QColor(119, 119, 119);
        QTest::newRow("dark green") << QColor(0, 64, 0);
    }
    void axes_stay_readable_on_any_background() {
        QFETCH(QColor, background);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, example_log);
        form.choose_series1(4);
        form.choose_series2(5);
        click_background_colour(form, background);
        // The model stores red in the low byte and blue in bits 16 to 23: navy (0, 0, 128) is
        // stored as 0x800000.
        QCOMPARE(form.model().colour[chart_model::colour_background],
                 background.red() | background.green() << 8 | background.blue() << 16);
        // Every axis's tick labels, title, axis line and ticks must reach min_text_contrast
        // against the chosen background.
        for (const QCPAxis* axis : {form.chart->xAxis, form.chart->yAxis, form.chart->yAxis2})
            for (const QColor& c : {axis->tickLabelColor(), axis->labelColor(),
                                    axis->basePen().color(), axis->tickPen().color()})
                QVERIFY2(contrast_ratio(c, background) >= min_text_contrast,
                         qPrintable(c.name() + QStringLiteral(" on ") + background.name()));
        // Where it is readable the value axis keeps its series' colour.
        if (contrast_ratio(Qt::blue, background) >= min_text_contrast)
            QCOMPARE(form.chart->yAxis->tickLabelColor(), QColor(Qt::blue));
        // The image shows the chosen background.
        QCOMPARE(form.chart->toPixmap().toImage().pixelColor(1, 1), background);
    }

    void rows_without_a_value_are_gaps_in_the_curve() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, failing_sensor_log);
        form.model().colour[chart_model::colour_background] = 0xFFFFFF;
        form.apply_colours();
        form.choose_series1(4);
        form.choose_series2(5);
        // Index 2 is "15 min" in show_following's order, and the log covers ten minutes.
        show_following(form, 2); // 15 minutes: every row in view

        // Rows without a value still count as points, so all 11 rows are in the data.
        QCOMPARE(form.model().point_count, 11);
        QCOMPARE(form.series1->dataCount(), 11);
        // values[0] holds series 1's values. Row 4 is written "-nan" and row 9 "inf"; both must
        // read as NaN.
        QVERIFY(std::isnan(form.model().values[0][2]) && std::isnan(form.model().values[0][4]) &&
                std::isnan(form.model().values[0][9]));
        // The left axis fits the values 10 to 13: the gaps do not drag it to 0.
        const auto [lower, span] = rounded_range(10, 13);
        QCOMPARE(form.chart->yAxis->range(), QCPRange(lower, lower + span));
        QCOMPARE(lower, 9.5);

        const QImage image = form.chart->toPixmap().toImage();
        const QRect area = form.chart->axisRect()->rect();
        const QColor blue(Qt::blue);
        // Maps a row's time to the pixel column where its point is drawn.
        const auto x = [&](int row) {
            return int(
                std::lround(form.chart->xAxis->coordToPixel(form.model().times[size_t(row)])));
        };
        // A margin of 2 pixels inside each point keeps the scan on the line between them. The gaps
        // use 3 pixels so that the marks at their edge points do not count.
        QVERIFY(has_colour(image, area, x(0) + 2, x(1) - 2, blue));  // a line
        QVERIFY(!has_colour(image, area, x(1) + 3, x(5) - 3, blue)); // the gap
        QVERIFY(has_colour(image, area, x(5) + 2, x(6) - 2, blue));
        QVERIFY(!has_colour(image, area, x(6) + 3, x(8) - 3, blue));
        // Row 8 has no value on either side of it, at rows 7 and 9, so it must be drawn on its own
        // within a pixel of its time.
        QVERIFY(has_colour(image, area, x(8) - 1, x(8) + 1, blue)); // a value alone: a dot
        QVERIFY(!has_colour(image, area, x(8) + 3, x(10) - 3, blue));
        // Series 2 has no gaps.
        QVERIFY(has_colour(image, area, x(1) + 3, x(5) - 3, QColor(Qt::red)));
    }

    // The log's clock went back (a clock change, another log appended): both runs are drawn
    // and read out, each in its own place.
    void a_clock_that_went_back_is_drawn_and_read_out() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        // No header row. Rows 3 and 4, at 09:50 and 09:54, come after rows 0 to 2, at 10:00 to
        // 10:08.
        use_log(home, form,
                "0,12 Dec 2023, 10:00:00,10.0,1\r\n"
                "1,12 Dec 2023, 10:04:00,11.0,1\r\n"
                "2,12 Dec 2023, 10:08:00,12.0,1\r\n"
                "0,12 Dec 2023, 09:50:00,20.0,1\r\n"
                "1,12 Dec 2023, 09:54:00,21.0,1\r\n");
        form.model().colour[chart_model::colour_background] = 0xFFFFFF;
        form.apply_colours();
        form.choose_series1(4);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // From the earliest time (row 3) to the latest (row 2), with a small margin on each side,
        // so that all five rows are in view.
        form.chart->xAxis->setRange(form.model().times[3] - 0.002, form.model().times[2] + 0.002);
        form.rescale();
        settle(form);
        const QImage image = form.chart->toPixmap().toImage();
        const QRect area = form.chart->axisRect()->rect();
        const auto x = [&](int row) {
            return int(
                std::lround(form.chart->xAxis->coordToPixel(form.model().times[size_t(row)])));
        };
        // Each run draws its own line: rows 0 to 1 and rows 3 to 4.
        QVERIFY(has_colour(image, area, x(0) + 2, x(1) - 2, QColor(Qt::blue)));
        QVERIFY(has_colour(image, area, x(3) + 2, x(4) - 2, QColor(Qt::blue)));

        // One pixel right of row 4 (09:54), which is nearer than row 0 (10:00). Row 4's value, 21,
        // must be read out, not a value from the other run.
        const QPoint pos(x(4) + 1, area.center().y());
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.chart, &move);
        QVERIFY(form.readout().visible());
        QCOMPARE(form.readout().key(), form.model().times[4]);
        QVERIFY(form.readout().text().contains(QStringLiteral(": 21")));
    }

    void a_first_start_without_settings_points_at_the_series_menus() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, example_log);
        // A log is set but no series is chosen, so the hint shows inside the plot area.
        QVERIFY(form.hint->visible());
        QCOMPARE(form.hint->text(), QStringLiteral("Choose a column in Series1 or Series2"));
        QVERIFY(form.hint->clipToAxisRect());
        // Item 5 is column E; with a series shown, the hint goes away.
        form.series2_items[5]->trigger();
        QVERIFY(!form.hint->visible());
        form.series2_items[0]->trigger(); // hidden again: nothing shown, the hint is back
        QVERIFY(form.hint->visible());
    }

    void a_first_start_with_settings_shows_no_hint() {
        test_home home;
        // A saved setting naming a series 1 column is enough to keep the hint hidden from the
        // start.
        home.write(QStringLiteral("Config/plotcfg1"), "ser1_column=\"4\"\r\n");
        chart_window form({QStringLiteral("p=1")});
        QVERIFY(!form.hint->visible());
    }

    // Names and units come as the recorder writes them, "&" escaped; they show as typed.
    void names_with_ampersands_read_as_typed() {
        test_home home;
        parse_vars_cfg::shared_table table;
        // Four columns, A to D; only D gets a name and units, both with characters that XML
        // escapes.
        table.with([](QVector<var_itm>& columns) {
            for (const char* col : {"A", "B", "C", "D"}) {
                var_itm item;
                item.col = QLatin1String(col);
                columns.append(item);
            }
            columns[3].name = QStringLiteral("Flow & level");
            columns[3].units = QStringLiteral("m<3>");
        });
        parse_vars_cfg writer(table);
        writer.path = folder_path(QStringLiteral("varlist.xml"), config_folder);
        // save reports success as 0.
        QCOMPARE(writer.save(), 0);
        // The file holds the escaped form, the same as the recorder writes.
        QVERIFY(home.read(QStringLiteral("Config/varlist.xml")).contains("Flow &amp; level"));

        chart_window form({QStringLiteral("p=1")});
        // Retried until the text matches or deadline_ms runs out: the new window shows the list it
        // reads with "&" unescaped.
        QTRY_COMPARE_WITH_TIMEOUT(form.series1_items[4]->iconText(),
                                  QStringLiteral("Col D Flow & level m<3>"), deadline_ms);
        form.series1_items[4]->trigger();
        QCOMPARE(form.chart->yAxis->label(), QStringLiteral("Flow & level m<3>"));
    }

    void the_readout_shows_the_nearest_record_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // The time, then one line per series giving name, value and units.
        QTest::newRow("both values")
            << example_log << 2 << "12 Dec 2023, 10:21:30\nLevel: 12.3 m\nTemp: -3.7 C";
        QTest::newRow("the last record")
            << example_log << 3 << "12 Dec 2023, 10:22:00\nLevel: 15.8 m\nTemp: -1.2 C";
        // Row 3 has NaN for Level; its line reads "no value" while Temp shows its value.
        QTest::newRow("a gap") << failing_sensor_log << 3
                               << "12 Dec 2023, 10:03:00\nLevel: no value\nTemp: 5.3 C";
    }
    void the_readout_shows_the_nearest_record() {
        QFETCH(QByteArray, log);
        QFETCH(int, row);
        QFETCH(QString, text);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, log);
        // The names and units are set straight on the model, with no variable list.
        form.model().column_names[4] = QStringLiteral("Level");
        form.model().column_units[4] = QStringLiteral("m");
        form.model().column_names[5] = QStringLiteral("Temp");
        form.model().column_units[5] = QStringLiteral("C");
        form.choose_series1(4);
        form.choose_series2(5);
        show_following(form, 2);

        // The mouse a few pixels beside the record, nearer to it than to its neighbours.
        const QCPAxis* time = form.chart->xAxis;
        // The mouse goes a quarter of the way from the record toward the previous one. For
        // example, at 400 and the previous one at 340, it goes to 385. For row 0 there is no
        // previous record, so the mouse lands on the record itself.
        const double at = time->coordToPixel(form.model().times[size_t(row)]);
        const double next = time->coordToPixel(form.model().times[size_t(std::max(row - 1, 0))]);
        const QPoint pos(int(std::lround(at - (at - next) / 4)),
                         form.chart->axisRect()->center().y());
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.chart, &move);
        QVERIFY(form.readout().visible());
        QCOMPARE(form.readout().key(), form.model().times[size_t(row)]);
        QCOMPARE(form.readout().text(), text);

        // Outside the plot area there is nothing to read out.
        QMouseEvent away(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(form.chart, &away);
        QVERIFY(!form.readout().visible());
        // Nor once the mouse has left the chart.
        QMouseEvent back(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.chart, &back);
        QVERIFY(form.readout().visible());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(form.chart, &leave);
        QVERIFY(!form.readout().visible());
    }

    // Ctrl+S asks for the file and the size; the image has the size asked for.
    void save_image_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // invalid: the window's size
        QTest::addColumn<QString>("saved_as");
        QTest::addColumn<QByteArray>("starts_with");
        QTest::newRow("PNG at a chosen size")
            << "chart.png" << QSize(800, 500) << "chart.png" << QByteArray("\x89PNG");
        QTest::newRow("PNG at the window's size")
            << "chart.png" << QSize() << "chart.png" << QByteArray("\x89PNG");
        // A name without an extension is saved as PNG, with ".png" added.
        QTest::newRow("no extension: PNG")
            << "chart" << QSize(320, 200) << "chart.png" << QByteArray("\x89PNG");
        // The PDF is checked only by its first bytes.
        QTest::newRow("PDF") << "chart.pdf" << QSize(600, 400) << "chart.pdf" << QByteArray("%PDF");
    }
    void save_image() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QString, saved_as);
        QFETCH(QByteArray, starts_with);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, failing_sensor_log);
        form.choose_series1(4);
        form.show();
        // The window must be active for the Ctrl+S key click to reach its shortcut.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const QString path = home.file(name);
        with_dialog<save_image_dialog>(
            [&] { QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier); },
            [&](save_image_dialog* dialog) {
                dialog->file_edit->setText(path);
                // An invalid size leaves the dialog's choice alone, and the image then takes the
                // window's size.
                if (size.isValid()) {
                    dialog->chosen_size_button->setChecked(true);
                    dialog->width_box->setValue(size.width());
                    dialog->height_box->setValue(size.height());
                }
                dialog->accept();
            });
        const QByteArray saved = home.read(saved_as);
        QVERIFY2(saved.startsWith(starts_with), qPrintable(saved_as));
        // Only PNG files are read back as images to check their size.
        if (starts_with == "\x89PNG") {
            const QSize expected = size.isValid() ? size : form.chart->size();
            QCOMPARE(QImage(home.file(saved_as)).size(), expected);
        }
    }

    void save_image_is_in_the_context_menu() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        const QString path = home.file(QStringLiteral("menu.png"));
        // The first action of the context menu opens the same dialog. The window is not shown and
        // has no log, yet a file is still written.
        with_dialog<save_image_dialog>([&] { form.context_menu()->actions().at(0)->trigger(); },
                                       [&](save_image_dialog* dialog) {
                                           dialog->file_edit->setText(path);
                                           dialog->accept();
                                       });
        QVERIFY(QFileInfo::exists(path));
    }

    void an_image_that_cannot_be_written_is_reported() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        // The folder does not exist, so save_image_to must return false.
        QVERIFY(!form.save_image_to(home.file(QStringLiteral("no/such/folder/chart.png")),
                                    QSize(100, 100)));
    }

    void ctrl_c_copies_the_chart() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form, example_log);
        form.choose_series1(4);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Cleared first, so that an image left from an earlier copy cannot pass the check.
        QApplication::clipboard()->clear();
        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        const QImage copied = QApplication::clipboard()->image();
        // The copied image has the chart widget's size.
        QCOMPARE(copied.size(), form.chart->size());
    }
};

// QTEST_MAIN makes the QApplication and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_viewer_chart)
#include "tst_viewer_chart.moc"
