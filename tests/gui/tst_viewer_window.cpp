// The viewer's window offscreen: start-up and lock, menus and check marks, keys, value-axis
// zoom, live mode and the user's zoom or drag, and being raised by the recorder.

#include "chart_window.h"
#include "fast_line_series.h"
#include "folders.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QtTest>
#include <qcustomplot.h>

#include <ctime>

namespace {

const QByteArray example_log = "Record,Date,Time,Level,Temp,\r\n"
                               "0,12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"
                               "1,12 Dec 2023, 10:21:00,1.510000,-0.200000\r\n"
                               "2,12 Dec 2023, 10:21:30,12.300000,-3.700000\r\n"
                               "3,12 Dec 2023, 10:22:00,15.800000,-1.200000\r\n";

// The process's time zone for one test, given back however the test ends.
struct time_zone_guard {
    // Saves the current TZ before replacing it so the destructor can put it back, even when a
    // QVERIFY returns early from the test.
    explicit time_zone_guard(const char* zone)
        : before(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ, so local-time conversions made after this line use
        // the new zone rather than the one read at start-up.
        tzset();
    }
    // Restores the saved TZ and calls tzset again so later tests in the same process convert times
    // as they did before.
    ~time_zone_guard() {
        qputenv("TZ", before);
        tzset();
    }
    QByteArray before;
};

// 12 Dec 2023 10:22:00 as a day number.
constexpr double last_point = 45272 + (10 * 3600 + 22 * 60) / 86400.0;

// Points the model straight at LOG/test.csv, with no recorder configuration naming it; the file is
// read only once a series is chosen, as choosing_and_hiding_series shows by finding 4 points right
// after the first trigger.
void use_log(const test_home& home, chart_window& form) {
    home.write(QStringLiteral("LOG/test.csv"), example_log);
    form.model().log_name = QStringLiteral("test.csv");
    form.model().log_path = home.file(QStringLiteral("LOG/test.csv"));
}

QStringList texts(const QList<QAction*>& actions) {
    QStringList t;
    for (const QAction* a : actions)
        t << a->text();
    return t;
}

// Gives the indices of the checked items, so a menu with exactly one check mark compares equal to
// a one-element list such as {4}.
QList<int> checked(const std::vector<QAction*>& items) {
    QList<int> on;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->isChecked())
            on << int(i);
    return on;
}

QCPRange range(const QCPAxis* axis) {
    return axis->range();
}

// Axis ends are computed day numbers, so exact equality is too strict; 1e-9 of a day is well under
// a millisecond.
bool near(double a, double b) {
    return qAbs(a - b) < 1e-9;
}

// Waiting for exposure matters before synthetic key, wheel or mouse events, since the chart has no
// on-screen geometry until then.
void show_and_lay_out(chart_window& form) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.chart->replot(); // lays out the axis rect for mouse events
}

} // namespace

class tst_viewer_window : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // p=3 selects chart 3, so the lock is plotlock3 in the test home and the window title is the
    // generic one, as no log has been read yet.
    void start_up_holds_the_lock_and_builds_the_menus() {
        test_home home;
        chart_window form({QStringLiteral("p=3")});
        QCOMPARE(form.windowTitle(), QStringLiteral("Chart of data"));
        QCOMPARE(form.model().chart_number, 3);
        QVERIFY(form.holds_lock());
        QCOMPARE(form.lock_path(), home.file(QStringLiteral("plotlock3")));
        QVERIFY(QFileInfo::exists(form.lock_path()));
        // The image commands come after the chart's own menus.
        QCOMPARE(
            texts(form.menuBar()->actions()),
            (QStringList{"Series1", "Series2", "Timespan", "Y Scale", "Live", "Colours", "Image"}));
        QCOMPARE(texts(form.image_menu->actions()), (QStringList{"Save Image...", "Copy Image"}));
        QCOMPARE(form.context_menu()->actions(), form.image_menu->actions());
        QCOMPARE(texts(form.y_scale_menu->actions()),
                 (QStringList{"In (+)", "Out (-)", "Rescale (*)"}));
        QCOMPARE(texts(form.colours_menu->actions()),
                 (QStringList{"Background", "Series1", "Series2"}));
        // 101 items: index 0 is Hide and 1 to 100 are columns, the last of which is Col CV in
        // series_menu_items_name_their_columns.
        QCOMPARE(form.series1_menu->actions().size(), 101);
        QCOMPARE(form.series2_menu->actions().size(), 101);
        QCOMPARE(texts(form.timespan_menu->actions()),
                 (QStringList{"1 min", "5 min", "15 min", "1 hour", "6 hour", "12 hour", "24 hour",
                              "7 days", "30 days", "all"}));
        for (QAction* item : form.timespan_menu->actions())
            QVERIFY(!item->isChecked()); // 300 minutes is no item
        QVERIFY(!form.chart->yAxis->visible());
        QVERIFY(!form.chart->yAxis2->visible());
        // With no settings file the span defaults to 300 minutes, shown here as 5.0 Hours.
        QCOMPARE(form.chart->xAxis->label(),
                 QStringLiteral("<- Span 5.0 Hours ->     local time (UTC)"));
    }

    // The recorder's "Record times in UTC" in config.xml, written by the recorder's own writer:
    // the time axis says whose clock the log's times are, and follows a change of the setting.
    void time_axis_names_the_clock_of_the_log() {
        // A named zone differs from UTC, so the label can be checked to name the zone while
        // record_utc is off.
        const time_zone_guard berlin("Europe/Berlin");
        test_home home;
        variable_table recorder_variables;
        sdi12_core recorder{recorder_variables};
        recorder.set_log_file_name(QStringLiteral("test.csv"));
        QCOMPARE(recorder.write_core_config(), 0);
        chart_window form({QStringLiteral("p=1")});
        // Several polls in a row give the window time to notice config.xml and the log name it
        // holds before anything is checked.
        const auto polls_settled = [&form] {
            for (int i = 0; i < 3; ++i)
                form.poll_files();
        };
        polls_settled();
        QVERIFY(!form.model().record_utc);
        QVERIFY2(
            form.chart->xAxis->label().endsWith(QLatin1String("->     local time (Europe/Berlin)")),
            qPrintable(form.chart->xAxis->label()));

        recorder.RecordUTC = 1;
        QCOMPARE(recorder.write_core_config(), 0);
        QFile config(home.file(QStringLiteral("Config/config.xml")));
        QVERIFY(config.open(QIODevice::ReadWrite)); // a time of its own, whatever the file system
        // Moving the modification time ten seconds ahead makes it differ from the first write's
        // time even on file systems with coarse timestamps, so the next polls can tell config.xml
        // has changed.
        QVERIFY(config.setFileTime(QDateTime::currentDateTime().addSecs(10),
                                   QFileDevice::FileModificationTime));
        config.close();
        polls_settled();
        QVERIFY(form.model().record_utc);
        QVERIFY2(form.chart->xAxis->label().endsWith(QLatin1String("->     UTC")),
                 qPrintable(form.chart->xAxis->label()));
    }

    void a_second_copy_runs_without_the_lock() {
        test_home home;
        // The first window is on the heap so the test can decide when it is destroyed and check
        // the lock file after that.
        auto first = std::make_unique<chart_window>(QStringList{QStringLiteral("p=3")});
        {
            // Same chart number while the first holds plotlock3: the second still opens, only
            // without the lock.
            chart_window second({QStringLiteral("p=3")});
            QVERIFY(first->holds_lock());
            QVERIFY(!second.holds_lock());
        }
        // Closing the copy without the lock leaves the lock file alone; it goes only when its
        // holder is destroyed.
        QVERIFY(QFileInfo::exists(home.file(QStringLiteral("plotlock3"))));
        first.reset();
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("plotlock3"))));
        // Chart 3's settings file is there after the first window is gone.
        QVERIFY(QFileInfo::exists(home.file(QStringLiteral("Config/plotcfg3"))));
    }

    void an_argument_that_is_no_chart_number_gives_chart_0() {
        test_home home;
        // An argument that is not a number falls back to chart 0, which then takes plotlock0 like
        // any other chart.
        chart_window form({QStringLiteral("p=x")});
        QCOMPARE(form.model().chart_number, 0);
        QCOMPARE(form.lock_path(), home.file(QStringLiteral("plotlock0")));
        QVERIFY(form.holds_lock());
    }

    void settings_are_applied_at_start_up() {
        test_home home;
        home.write(QStringLiteral("Config/plotcfg1"),
                   "ser1_column=\"4\"\r\nser2_column=\"-1\"\r\nxrange=\"60\"\r\n"
                   "ser1_colour=\"16711680\"\r\nser2_colour=\"255\"\r\n"
                   "background_colour=\"65280\"\r\n");
        chart_window form({QStringLiteral("p=1")});
        // Colours are stored with red in the low byte: 16711680 (0xFF0000) gives blue and 255
        // gives red, and 65280 (0x00FF00) gives green either way.
        QCOMPARE(form.series1->pen().color(), QColor(0, 0, 255));
        QCOMPARE(form.series2->pen().color(), QColor(255, 0, 0));
        QCOMPARE(form.chart->yAxis->tickLabelColor(), QColor(0, 0, 255));
        // Pixel (1,1) of the rendered chart lies in the background, so it shows the configured
        // background colour.
        QCOMPARE(form.chart->toPixmap(100, 100).toImage().pixelColor(1, 1), QColor(0, 255, 0));
        QVERIFY(form.chart->yAxis->visible());
        QVERIFY(!form.chart->yAxis2->visible());
        // ser1_column 4 checks item 4, ser2_column -1 checks Hide at 0, and xrange 60 minutes
        // checks the 1 hour item at index 3.
        QCOMPARE(checked(form.series1_items), QList<int>{4});
        QCOMPARE(checked(form.series2_items), QList<int>{0});
        QVERIFY(form.timespan_items[3]->isChecked());
    }

    // A settings file that is no text (a file put in its place by mistake) is ignored whole:
    // the chart starts as without one, not with both series on the time column.
    void a_settings_file_that_is_not_text_is_ignored() {
        test_home home;
        // Bytes that are not text, including a zero byte, make the whole file be ignored, so the
        // defaults follow: both series hidden, the hint shown, 300 minutes.
        home.write(QStringLiteral("Config/plotcfg1"), QByteArray("\x00\x01\x02\xff\xfe", 5));
        chart_window form({QStringLiteral("p=1")});
        QVERIFY(!form.model().visible[0] && !form.model().visible[1]);
        QVERIFY(!form.chart->yAxis->visible());
        QVERIFY(!form.chart->yAxis2->visible());
        QVERIFY(form.hint->visible());
        QCOMPARE(form.model().span_minutes, 300);
    }

    void series_menu_items_name_their_columns() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        // Column 27 is lettered AA and column 100 CV, as the texts below show; index 0 is Hide,
        // not a column.
        form.model().column_names[27] = QStringLiteral("Flow");
        form.model().column_units[27] = QStringLiteral("l/s");
        form.model().column_names[4] = QStringLiteral("A & B");
        // Menu texts are built only when the menus are rebuilt, so names set on the model show
        // only after this call.
        form.rebuild_menus(true, true, true);
        QCOMPARE(form.series1_items[0]->text(), QStringLiteral("Hide"));
        QCOMPARE(form.series1_items[27]->text(), QStringLiteral("Col AA Flow l/s"));
        QCOMPARE(form.series2_items[27]->text(), QStringLiteral("Col AA Flow l/s"));
        // A column with no name and no units still keeps both separating spaces, hence the two
        // trailing blanks.
        QCOMPARE(form.series1_items[100]->text(), QStringLiteral("Col CV  "));
        // Qt reads a single & in action text as a mnemonic marker, so the menu text doubles it to
        // show the character itself.
        QCOMPARE(form.series1_items[4]->text(), QStringLiteral("Col D A && B ")); // "&" shown as is
    }

    void choosing_and_hiding_series() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.model().column_names[4] = QStringLiteral("Level");
        form.model().column_units[4] = QStringLiteral("m");
        form.series1_items[4]->trigger();
        QCOMPARE(form.model().point_count, 4);
        QCOMPARE(form.series1->dataCount(), 4);
        QCOMPARE(form.series2->dataCount(), 0); // hidden: its values are stored, not drawn
        QCOMPARE(form.windowTitle(), QStringLiteral("Chart of test.csv"));
        QVERIFY(form.chart->yAxis->visible());
        QCOMPARE(form.chart->yAxis->label(), QStringLiteral("Level m"));
        QCOMPARE(checked(form.series1_items), QList<int>{4});

        form.series2_items[5]->trigger();
        QCOMPARE(form.series2->dataCount(), 4);
        QVERIFY(form.chart->yAxis2->visible());
        QCOMPARE(checked(form.series2_items), QList<int>{5});

        form.series1_items[0]->trigger(); // Hide keeps the column checked
        QVERIFY(!form.chart->yAxis->visible());
        QCOMPARE(form.series1->dataCount(), 0);
        QCOMPARE(checked(form.series1_items), QList<int>{4});
        form.series2_items[0]->trigger(); // Hide becomes the checked item
        QVERIFY(!form.chart->yAxis2->visible());
        QCOMPARE(checked(form.series2_items), QList<int>{0});
    }

    // A file rewritten in place with fewer bytes than were read must be read from its start,
    // otherwise its five rows would fall behind the old read position and be lost.
    void a_replaced_log_file_replaces_the_points_on_the_chart() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.choose_series1(4);
        QCOMPARE(form.series1->dataCount(), 4);
        // Fewer bytes than were read, but more rows.
        QByteArray shorter;
        for (int i = 0; i < 5; ++i)
            shorter += QByteArray::number(i) + ",1 Jan 2024,00:0" + QByteArray::number(i) + ",7\n";
        QVERIFY(shorter.size() < example_log.size());
        home.write(QStringLiteral("LOG/test.csv"), shorter);
        form.read_log();
        // read_log fills the model only; show_points passes the points to the series, which is
        // what dataCount checks.
        form.show_points(false);
        QCOMPARE(form.model().point_count, 5);
        QCOMPARE(form.series1->dataCount(), 5);
        QCOMPARE(form.series1->value_at(0), 7.0);
    }

    void timespan_in_and_out_of_live_mode_data() {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("not live") << false;
    }
    // The 7 days item is 7 * 24 * 60 = 10080 minutes; a live view puts its right edge at the
    // newest point, otherwise the span widens around the current centre, 45000.5 here.
    void timespan_in_and_out_of_live_mode() {
        QFETCH(bool, live);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.choose_series1(4);
        form.set_live(live);
        form.chart->xAxis->setRange(45000, 45001);
        form.set_live(live); // an axis change by the program is no user's zoom
        form.timespan_items[7]->trigger();
        QCOMPARE(form.model().span_minutes, 10080);
        QVERIFY(form.timespan_items[7]->isChecked());
        QVERIFY(!form.timespan_items[3]->isChecked());
        const QCPRange x = range(form.chart->xAxis);
        QVERIFY(near(x.size(), 7.0));
        if (live)
            QVERIFY(near(x.upper, last_point));
        else
            QVERIFY(near(x.center(), 45000.5));
        // The label follows the chosen span; the clock part stays local time (UTC) because the
        // test process has no TZ set here.
        QCOMPARE(form.chart->xAxis->label(),
                 QStringLiteral("<- Span 7.0 Days ->     local time (UTC)"));
    }

    void value_axes_fit_the_points_in_view() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.choose_series1(4);
        form.choose_series2(5);
        form.go_live();
        // Series 1 runs 1.5 .. 15.8, series 2 -3.7 .. -0.2.
        QCOMPARE(range(form.chart->yAxis), QCPRange(-5, 45));
        // Both ranges are wider than the data, -5..45 around 1.5..15.8 and -4..6 around
        // -3.7..-0.2, so the exact figures fix the rounding the window uses.
        QCOMPARE(range(form.chart->yAxis2), QCPRange(-4, 6));
        QCOMPARE(form.chart->xAxis->label(),
                 QStringLiteral("<- Span 5.0 Hours ->     local time (UTC)"));
        // go_live also sets the span to the default 5 hours ending at the newest row.
        QVERIFY(near(form.chart->xAxis->range().upper, last_point));
    }

    // Zooming keeps each axis centre and halves or doubles its size: 11..21 (centre 16, size 10)
    // goes in to 13.5..18.5, and -4..1 (centre -1.5, size 5) to -2.75..-0.25; out doubles back to
    // 11..21, then 6..26.
    void in_and_out() {
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        form.chart->yAxis->setRange(11, 21);
        form.chart->yAxis2->setRange(-4, 1);
        form.zoom_in_action->trigger();
        QCOMPARE(range(form.chart->yAxis), QCPRange(13.5, 18.5));
        QCOMPARE(range(form.chart->yAxis2), QCPRange(-2.75, -0.25));
        form.zoom_out_action->trigger();
        QCOMPARE(range(form.chart->yAxis), QCPRange(11, 21));
        form.zoom_out_action->trigger();
        QCOMPARE(range(form.chart->yAxis), QCPRange(6, 26));
    }

    void keys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<double>("span_hours");
        QTest::addColumn<double>("left_lower");
        QTest::addColumn<double>("left_upper");
        // Starting from a one-hour span, each . or > doubles it (1, 2, 4 hours) and each , or <
        // halves it (1, 0.5, 0.25); + and = zoom the value axis in, - and _ zoom it out, and *
        // fits it to the data as in value_axes_fit_the_points_in_view.
        QTest::newRow(". twice") << ".." << 4.0 << 11.0 << 21.0;
        QTest::newRow("> once") << ">" << 2.0 << 11.0 << 21.0;
        QTest::newRow(", and <") << ",<" << 0.25 << 11.0 << 21.0;
        QTest::newRow("+") << "+" << 1.0 << 13.5 << 18.5;
        QTest::newRow("=") << "=" << 1.0 << 13.5 << 18.5;
        QTest::newRow("-") << "-" << 1.0 << 6.0 << 26.0;
        QTest::newRow("_") << "_" << 1.0 << 6.0 << 26.0;
        QTest::newRow("* rescales") << "*" << 1.0 << -5.0 << 45.0;
        QTest::newRow("other keys do nothing") << "ax9" << 1.0 << 11.0 << 21.0;
    }
    void keys() {
        QFETCH(QString, keys);
        QFETCH(double, span_hours);
        QFETCH(double, left_lower);
        QFETCH(double, left_upper);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.choose_series1(4);
        form.set_live(false);
        form.model().span_minutes = 60;
        // The span is set on the model directly and then placed, so no menu item is involved and
        // the view stays where it was, only one hour wide.
        form.place_time_range(); // one hour centred where the view was
        const double centre = form.chart->xAxis->range().center();
        form.chart->yAxis->setRange(11, 21);
        show_and_lay_out(form);
        for (QChar key : keys)
            QTest::keyClick(form.chart, key.toLatin1()); // the window sees the chart's keys
        const QCPRange x = range(form.chart->xAxis);
        QVERIFY2(near(x.size() * 24, span_hours), qPrintable(QString::number(x.size() * 24)));
        // Every key keeps the time centre, whether it changes the span or only the value axis.
        QVERIFY(near(x.center(), centre));
        QCOMPARE(range(form.chart->yAxis), QCPRange(left_lower, left_upper));
        QVERIFY(!form.model().is_live()); // keys never change the follow mode
        QCOMPARE(form.model().span_minutes, 60);
    }

    void the_users_zoom_or_drag_ends_live_mode_data() {
        QTest::addColumn<bool>("wheel");
        QTest::newRow("wheel zoom") << true;
        QTest::newRow("drag") << false;
    }
    void the_users_zoom_or_drag_ends_live_mode() {
        QFETCH(bool, wheel);
        test_home home;
        chart_window form({QStringLiteral("p=1")});
        use_log(home, form);
        form.choose_series1(4);
        show_and_lay_out(form);
        form.go_live();
        QVERIFY(form.model().is_live());
        const QPoint centre = form.chart->axisRect()->rect().center();
        if (wheel) {
            // An angle delta of 120 is one wheel notch in Qt, so this is one step of wheel zoom at
            // the plot centre.
            QWheelEvent event(centre, form.chart->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(form.chart, &event);
        } else {
            // The move between press and release is what makes the chart treat it as a drag rather
            // than a click.
            const QPoint to = centre + QPoint(40, 10);
            QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(form.chart, &press);
            QCoreApplication::sendEvent(form.chart, &move);
            QCoreApplication::sendEvent(form.chart, &release);
        }
        QVERIFY(!form.model().is_live());
        // A user's zoom or drag sets the mode to not_live and the menu item's text follows it.
        QCOMPARE(form.model().follow, chart_model::follow_mode::not_live);
        QCOMPARE(form.live_action->text(), QStringLiteral("Not Live"));
        // Triggering the item from not live goes live again and jumps the view's right edge back
        // to the newest row.
        form.live_action->trigger();
        QVERIFY(form.model().is_live());
        QCOMPARE(form.live_action->text(), QStringLiteral("Live"));
        QVERIFY(near(form.chart->xAxis->range().upper, last_point));
    }

    void the_recorder_can_restore_and_raise_the_window() {
        test_home home;
        chart_window form({QStringLiteral("p=2")});
        form.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(form.isMinimized(), 5000);
        QSignalSpy raised(&form, &chart_window::raised_on_request);
        QLocalSocket socket;
        // The socket name is built from the chart number, so only the chart 2 window listens on
        // it.
        socket.connectToServer(plot_socket_name(2));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("raise\n");
        QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine(), 5000);
        // The reply comes after the window is restored, so by now it is no longer minimized and
        // the signal has fired exactly once.
        QCOMPARE(socket.readLine(), QByteArray("raised\n"));
        QCOMPARE(raised.count(), 1);
        QVERIFY(!form.isMinimized());
        QVERIFY(form.isVisible());
    }
};

// QTEST_MAIN supplies main, creating the application object the windows need and running each
// private slot as a test.
QTEST_MAIN(tst_viewer_window)
#include "tst_viewer_window.moc"
