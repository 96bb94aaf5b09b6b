// The viewer's settings file per chart number, Config/plotcfg<n>.

#include "chart_model.h"
#include "test_home.h"

#include <QtTest>

namespace {

// The chart number selects the settings file, Config/plotcfg<n>.
chart_model started_model(int chart) {
    chart_model m;
    m.init_defaults();
    m.chart_number = chart;
    return m;
}

} // namespace

class tst_viewer_settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expected values in the order listed; the defaults are column 3 for both series, a span of
    // 300 minutes and three colours.
    void reading_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("expected"); // ser1, ser2, xrange, colours x3
        QTest::addColumn<bool>("visible1");
        QTest::addColumn<bool>("visible2");
        const QList<int> defaults{3, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF};
        // The recorder's own format, with CRLF line ends: ser2_column -1 reads as column 0 with
        // series 2 hidden.
        QTest::newRow("as written")
            << QByteArray("ser1_column=\"4\"\r\nser2_column=\"-1\"\r\n"
                          "xrange=\"60\"\r\nser1_colour=\"16711680\"\r\n"
                          "ser2_colour=\"255\"\r\n"
                          "background_colour=\"16777215\"\r\n")
            << QList<int>{4, 0, 60, 16711680, 255, 16777215} << true << false;
        // Lines ending in a bare LF are read alike, in any order.
        QTest::newRow("any line order")
            << QByteArray("background_colour=\"1\"\nxrange=\"15\"\nser2_column=\"5\"\n"
                          "ser1_colour=\"2\"\nser1_column=\"6\"\nser2_colour=\"3\"\n")
            << QList<int>{6, 5, 15, 2, 3, 1} << true << true;
        QTest::newRow("last occurrence wins")
            << QByteArray("xrange=\"15\"\nxrange=\"60\"\nser1_column=\"9\"\nser1_column=\"8\"\n")
            << QList<int>{8, 3, 60, 0xFF0000, 0x0000FF, 0xFFFFFF} << true << true;
        // A value that is no integer ends reading at its line: the columns before it are kept, and
        // the xrange and colours keep their defaults.
        QTest::newRow("abc stops reading at its line")
            << QByteArray("ser1_column=\"4\"\nser2_column=\"5\"\nxrange=\"abc\"\n"
                          "ser1_colour=\"1\"\nser2_colour=\"2\"\nbackground_colour=\"3\"\n")
            << QList<int>{4, 5, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << true << true;
        // Column 0 and column -1 both leave the series hidden on column 0; -1 is what
        // write_settings writes for a hidden series.
        QTest::newRow("column 0 is hidden")
            << QByteArray("ser1_column=\"0\"\n")
            << QList<int>{0, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << false << true;
        QTest::newRow("column -1 is hidden on column 0")
            << QByteArray("ser1_column=\"-1\"\n")
            << QList<int>{0, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << false << true;
        // Every name is searched for on each line, so two settings on one line are both read.
        QTest::newRow("two names on one line")
            << QByteArray("ser1_column=\"7\" ser2_column=\"8\"\n")
            << QList<int>{7, 8, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << true << true;
        // Only the first 101 lines are read, so after 101 empty lines the xrange is lost; both
        // series still show, unlike with the missing file below.
        QTest::newRow("lines after the 101st are not read")
            << QByteArray(101, '\n') + "xrange=\"60\"\n"
            << defaults << true << true;
        QTest::newRow("missing file") << QByteArray() << defaults << false << false;
    }
    void reading() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, expected);
        QFETCH(bool, visible1);
        QFETCH(bool, visible2);
        test_home home;
        // A null QByteArray marks the missing-file row; an empty but non-null one, used further
        // on, is written as an empty file.
        if (!file.isNull())
            home.write(QStringLiteral("Config/plotcfg2"), file);
        chart_model m = started_model(2);
        m.read_settings();
        // Same order as the expected column.
        const QList<int> got{m.column[0], m.column[1], m.span_minutes,
                             m.colour[0], m.colour[1], m.colour[2]};
        QCOMPARE(got, expected);
        QCOMPARE(m.visible[0], visible1);
        QCOMPARE(m.visible[1], visible2);
    }

    // Settings out of range are replaced, each with one console line that names it; a file
    // that is no text is ignored whole, said once.
    void settings_out_of_range_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("expected"); // ser1, ser2, xrange, colours x3
        QTest::addColumn<bool>("visible1");
        QTest::addColumn<bool>("visible2");
        QTest::addColumn<QStringList>("said"); // what the lines name
        const QList<int> defaults{3, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF};
        // xrange 0 falls back to 300, while the column read before it stays.
        QTest::newRow("xrange 0") << QByteArray("ser1_column=\"4\"\nxrange=\"0\"\n")
                                  << QList<int>{4, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << true
                                  << true << QStringList{"xrange 0"};
        QTest::newRow("xrange negative") << QByteArray("xrange=\"-60\"\n") << defaults << true
                                         << true << QStringList{"xrange -60"};
        // The largest integer is held at 52560000 instead of being reset to 300 as 0 and -60 are.
        QTest::newRow("xrange the largest integer")
            << QByteArray("xrange=\"2147483647\"\n")
            << QList<int>{3, 3, 52560000, 0xFF0000, 0x0000FF, 0xFFFFFF} << true << true
            << QStringList{"xrange 2147483647"};
        // Columns out of range become 0 and hidden, each named on its own line; -7 is reported,
        // while -1 in the reading rows is not.
        QTest::newRow("columns beyond any log")
            << QByteArray("ser1_column=\"2147483647\"\nser2_column=\"-7\"\n")
            << QList<int>{0, 0, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << false << false
            << QStringList{"ser1_column 2147483647", "ser2_column -7"};
        // 16777216 is one past the largest 24-bit colour, 0xFFFFFF; both colours go back to their
        // defaults.
        QTest::newRow("colours that are none")
            << QByteArray("ser1_colour=\"-1\"\nbackground_colour=\"16777216\"\n") << defaults
            << true << true << QStringList{"ser1_colour -1", "background_colour 16777216"};
        // The line quotes a value that is not a number.
        QTest::newRow("not a number") << QByteArray("ser1_column=\"4\"\nxrange=\"abc\"\n")
                                      << QList<int>{4, 3, 300, 0xFF0000, 0x0000FF, 0xFFFFFF} << true
                                      << true << QStringList{"xrange \"abc\""};
        // The explicit length keeps the zero byte and what follows it in the array. The setting
        // after it is not applied, and one line reports the whole file.
        QTest::newRow("binary: ignored whole")
            << QByteArray("\x7f"
                          "ELF\x02\x01\x01\x00ser1_column=\"4\"\n",
                          22)
            << defaults << false << false << QStringList{"is not text"};
        // An empty file reads like a missing one, with both series hidden and nothing reported.
        QTest::newRow("empty: as if there were none")
            << QByteArray("") << defaults << false << false << QStringList{};
        // 500, 1 and 0 are accepted as they stand.
        QTest::newRow("within range: nothing said")
            << QByteArray("ser1_column=\"500\"\nxrange=\"1\"\nser2_colour=\"0\"\n")
            << QList<int>{500, 3, 1, 0xFF0000, 0, 0xFFFFFF} << true << true << QStringList{};
    }
    void settings_out_of_range() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, expected);
        QFETCH(bool, visible1);
        QFETCH(bool, visible2);
        QFETCH(QStringList, said);
        test_home home;
        home.write(QStringLiteral("Config/plotcfg2"), file);
        chart_model m = started_model(2);
        // read_settings returns its console lines, one for each replaced setting or one for a file
        // that is not text.
        const QStringList lines = m.read_settings();
        const QList<int> got{m.column[0], m.column[1], m.span_minutes,
                             m.colour[0], m.colour[1], m.colour[2]};
        QCOMPARE(got, expected);
        QCOMPARE(m.visible[0], visible1);
        QCOMPARE(m.visible[1], visible2);
        QCOMPARE(lines.size(), said.size());
        for (int i = 0; i < said.size(); ++i) {
            // Each line must name the setting with its value, and the full path of the file.
            QVERIFY2(lines.at(i).contains(said.at(i)), qPrintable(lines.at(i)));
            QVERIFY2(lines.at(i).contains(home.file(QStringLiteral("Config/plotcfg2"))),
                     qPrintable(lines.at(i)));
        }
    }

    // write_settings writes the six settings in a fixed order with CRLF. A hidden series goes out
    // as -1 and its column in memory becomes 0, so reading the file back gives column 0, hidden.
    void hidden_series_are_written_as_minus_one_and_kept_as_zero() {
        test_home home;
        chart_model m = started_model(3);
        m.column[0] = 4;
        m.visible[0] = true;
        m.column[1] = 5;
        m.visible[1] = false;
        m.span_minutes = 60;
        m.colour[0] = 16711680;
        m.colour[1] = 255;
        m.colour[2] = 16777215;
        m.write_settings();
        QCOMPARE(home.read(QStringLiteral("Config/plotcfg3")),
                 QByteArray("ser1_column=\"4\"\r\nser2_column=\"-1\"\r\nxrange=\"60\"\r\n"
                            "ser1_colour=\"16711680\"\r\nser2_colour=\"255\"\r\n"
                            "background_colour=\"16777215\"\r\n"));
        QCOMPARE(m.column[1], 0);
        QCOMPARE(m.column[0], 4);

        chart_model back = started_model(3);
        back.read_settings();
        QCOMPARE(back.column[0], 4);
        QVERIFY(back.visible[0]);
        QCOMPARE(back.column[1], 0);
        QVERIFY(!back.visible[1]);
        QCOMPARE(back.span_minutes, 60);
        QCOMPARE(back.colour[2], 16777215);
    }

    void each_chart_number_has_its_own_file() {
        test_home home;
        chart_model one = started_model(1);
        one.span_minutes = 15;
        one.write_settings();
        chart_model two = started_model(2);
        two.read_settings();
        // Chart 2 has no file of its own, so it keeps the 300-minute default, while chart 1's file
        // exists.
        QCOMPARE(two.span_minutes, 300);
        QVERIFY(QFileInfo::exists(home.file(QStringLiteral("Config/plotcfg1"))));
    }
};

QTEST_GUILESS_MAIN(tst_viewer_settings)
#include "tst_viewer_settings.moc"
