// Reading the recorder's log file: the settle rule that decides when to read, the date and time
// of a row, and the rows taken into the point store.

#include "chart_model.h"
#include "core_test_access.h"
#include "day_number.h"
#include "file_history.h"
#include "log_parser.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// 12 Dec 2023 as a day number (days since 30 Dec 1899).
constexpr double dec_12_2023 = 45272;

// Turns a clock time into the fraction of a day that is added to a day number. For 10:20:30 that
// is 37230 / 86400, about 0.43090, so at(dec_12_2023, 10, 20, 30) is about 45272.43090.
double at(double day, int h, int m, int s) {
    return day + (h * 3600 + m * 60 + s) / 86400.0;
}

const QByteArray example_log = "Record,Date,Time,Level,Temp,\r\n"
                               "0,12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"
                               "1,12 Dec 2023, 10:21:00,1.510000,-0.250000\r\n";

// Builds a model for LOG/test.csv under the test home, with series 1 and 2 on the one-based
// columns ser1 and ser2. For example, model_for(home, 4, 5) plots columns D and E, which are the
// Level and Temp fields of example_log.
chart_model model_for(const test_home& home, int ser1, int ser2) {
    chart_model m;
    m.init_defaults();
    m.column[0] = ser1;
    m.column[1] = ser2;
    m.log_name = QStringLiteral("test.csv");
    m.log_path = home.file(QStringLiteral("LOG/test.csv"));
    return m;
}

// Adds bytes at the end of the log, as a writer would. The QFile closes when it goes out of scope,
// so the bytes are in the file before the next read. A failed open ends only this helper and marks
// the test failed.
void append(const test_home& home, const QByteArray& text) {
    QFile f(home.file(QStringLiteral("LOG/test.csv")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(text);
}

// Copies the first n entries of a store into a list, so that comparisons look only at the points
// read so far.
QList<double> column(const point_values& v, int n) {
    return QList<double>(v.begin(), v.begin() + n);
}

// Values as texts, so that lists with gaps (NaN) compare.
QStringList texts(const QList<double>& values) {
    QStringList t;
    for (double v : values)
        t << QString::number(v);
    return t;
}

} // namespace

// Each private slot is one test. A slot that has a _data twin runs once for each row the twin
// adds, and takes that row's columns with QFETCH.
class tst_viewer_log : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each poll enters the file's last-write time (seconds; 0: the file is missing) and says
    // whether to read now.
    void settle_rule_data() {
        QTest::addColumn<QList<int>>("times");
        QTest::addColumn<QList<bool>>("reported");
        // The first poll sees a new time and waits. The second poll sees the same time and
        // reports. The third, still unchanged, does not report again.
        QTest::newRow("new file, reported at the second poll")
            << QList<int>{5, 5, 5} << QList<bool>{false, true, false};
        // Times 1, 2 and 3 change at each poll. The first poll that sees no change, the fourth,
        // reports.
        QTest::newRow("written at every poll, reported once quiet")
            << QList<int>{1, 2, 3, 3, 3} << QList<bool>{false, false, false, true, false};
        // After the report at poll 2, time 2 at poll 3 is a change, and poll 4 reports it. Poll 5
        // stays quiet. Time 3 is a change at poll 6 and is reported at poll 7.
        QTest::newRow("written again after settling")
            << QList<int>{1, 1, 2, 2, 2, 3, 3}
            << QList<bool>{false, true, false, true, false, false, true};
        // Polls that find no file report nothing and count for nothing. The first poll that sees
        // time 4 still waits, as it would for a new file.
        QTest::newRow("missing at first, then appears")
            << QList<int>{0, 0, 4, 4} << QList<bool>{false, false, false, true};
    }
    void settle_rule() {
        QFETCH(QList<int>, times);
        QFETCH(QList<bool>, reported);
        // Poll times are whole seconds after this fixed UTC instant. The entries that are 0 never
        // use it.
        const QDateTime base(QDate(2023, 12, 12), QTime(10, 0), Qt::UTC);
        // An empty history, as for a file that has never been polled.
        file_times history{};
        QList<bool> got;
        for (int t : times) {
            if (t == 0) {
                const file_times before = history;
                // This overload takes a path and reads the time from the file system. For a path
                // that does not exist it reports false.
                got << file_settled(QStringLiteral("/nonexistent/log.csv"), history);
                QVERIFY(history == before); // a missing file leaves the history alone
            } else {
                // This overload takes the modification time directly, so the rule is tested
                // without touching the disk.
                got << file_settled(history, base.addSecs(t));
            }
        }
        QCOMPARE(got, reported);
    }

    void settle_rule_reads_the_file_system() {
        test_home home;
        const QString path = home.file(QStringLiteral("LOG/test.csv"));
        home.write(QStringLiteral("LOG/test.csv"), "x\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime t1(QDate(2023, 12, 12), QTime(10, 0), Qt::UTC);
        // The modification time is set explicitly, so the test depends neither on the clock nor on
        // how finely the file system keeps times.
        QVERIFY(file.setFileTime(t1, QFileDevice::FileModificationTime));
        file_times history{};
        // The first look at a time waits, and the second look at the same time reports.
        QVERIFY(!file_settled(path, history));
        QVERIFY(file_settled(path, history));
        QVERIFY(file.setFileTime(t1.addMSecs(1), QFileDevice::FileModificationTime));
        QVERIFY(!file_settled(path, history)); // a write one millisecond later is a change
        QVERIFY(file_settled(path, history));
        // After the four polls, the history holds the newest time at index 0 and the first time,
        // t1, at index 2.
        QCOMPARE(history[0], t1.addMSecs(1));
        QCOMPARE(history[2], t1);
    }

    void str_to_time_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("day");
        // Two blanks between the date and the time are accepted.
        QTest::newRow("a log row") << "12 Dec 2023  10:20:30" << at(dec_12_2023, 10, 20, 30);
        // 1 Jan 2024 is 19 days to the end of December plus one more, so it is the day number +
        // 20.
        QTest::newRow("one-digit day") << "1 Jan 2024 00:00:01" << at(dec_12_2023 + 20, 0, 0, 1);
        // 1 Jan is +20 and 1 Feb is +51. 29 Feb, a day that exists only in a leap year, is +79.
        QTest::newRow("leap day") << "29 Feb 2024 12:00:00" << at(dec_12_2023 + 79, 12, 0, 0);
        QTest::newRow("no seconds") << "12 Dec 2023 10:20" << at(dec_12_2023, 10, 20, 0);
        QTest::newRow("date alone") << "12 Dec 2023" << dec_12_2023;
        QTest::newRow("months as numbers") << "12/12/2023 10:20:30" << at(dec_12_2023, 10, 20, 30);
        QTest::newRow("blanks around separators")
            << " 12 Dec 2023 10 : 20 : 30 " << at(dec_12_2023, 10, 20, 30);
        // Day 0 is 30 Dec 1899, so the next day is 1.0.
        QTest::newRow("first day") << "31 Dec 1899 00:00:00" << 1.0;
        // Month names are matched only as written here, so an upper-case name is rejected. Every
        // rejected text gives 0.0.
        QTest::newRow("DEC is no month") << "12 DEC 2023 10:20:30" << 0.0;
        QTest::newRow("no such day") << "31 Feb 2023 10:20:30" << 0.0;
        QTest::newRow("hour 24") << "12 Dec 2023 24:00:00" << 0.0;
        QTest::newRow("minute 60") << "12 Dec 2023 10:60:00" << 0.0;
        // Text after the time makes the whole string fail; it is not cut off and the rest
        // accepted.
        QTest::newRow("trailing text") << "12 Dec 2023 10:20:30 x" << 0.0;
        QTest::newRow("year first") << "2023 Dec 12 10:20:30" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }
    void str_to_time() {
        QFETCH(QString, text);
        QFETCH(double, day);
        // The slot has the same name as the function, so the global one is called through ::
        // rather than calling the slot.
        QCOMPARE(::str_to_time(text), day);
    }

    void day_numbers_go_both_ways() {
        // A local date and time. Going to a day number and back must give the same date and time
        // to the second.
        const QDateTime t(QDate(2023, 12, 12), QTime(10, 20, 30));
        QCOMPARE(day_number(t), at(dec_12_2023, 10, 20, 30));
        const QDateTime back = date_time_of_day_number(at(dec_12_2023, 10, 20, 30));
        QCOMPARE(back.date(), t.date());
        QCOMPARE(back.time(), t.time());
    }

    void value_fields_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<double>("value");
        // NaN marks a gap. QCOMPARE on two doubles counts two NaNs as equal, so gap rows compare
        // directly, without texts().
        const double gap = qQNaN();
        QTest::newRow("fixed") << QByteArray("1.500000") << 1.5;
        QTest::newRow("negative") << QByteArray("-0.250000") << -0.25;
        QTest::newRow("leading blanks") << QByteArray("   12.5") << 12.5;
        QTest::newRow("plus sign") << QByteArray("+3") << 3.0;
        QTest::newRow("exponent") << QByteArray("1.5e3") << 1500.0;
        QTest::newRow("point first") << QByteArray(".5") << 0.5;
        // Reading stops at the first byte that cannot continue a number, so a unit after the
        // number is ignored.
        QTest::newRow("as far as a number goes") << QByteArray("7.25mm") << 7.25;
        // A field with no number is no value: a gap, not a 0 that would draw a flat line.
        QTest::newRow("no number") << QByteArray("abc") << gap;
        QTest::newRow("empty") << QByteArray() << gap;
        QTest::newRow("blanks") << QByteArray("   ") << gap;
        // Values the recorder could not get are written as nan: gaps, as are infinite values.
        QTest::newRow("nan") << QByteArray("nan") << gap;
        QTest::newRow("-nan") << QByteArray("-nan") << gap;
        QTest::newRow("NaN with blanks") << QByteArray(" NaN ") << gap;
        QTest::newRow("nan(ind)") << QByteArray("-nan(ind)") << gap;
        QTest::newRow("inf") << QByteArray("inf") << gap;
        QTest::newRow("-inf") << QByteArray("-inf") << gap;
        QTest::newRow("+Infinity") << QByteArray("+Infinity") << gap;
        // A number too large for a double would come out infinite, and is a gap like inf.
        QTest::newRow("beyond a double") << QByteArray("1e999") << gap;
        // Underflow rounds to 0, which is a value, not a gap.
        QTest::newRow("below a double is 0") << QByteArray("1e-999") << 0.0;
        // These start with the letters of nan or inf. They must still give gaps, not numbers.
        QTest::newRow("nano") << QByteArray("nano") << gap;
        QTest::newRow("information") << QByteArray("information") << gap;
    }
    void value_fields() {
        QFETCH(QByteArray, field);
        QFETCH(double, value);
        // The reader takes a begin and an end pointer, so the field need not end in a NUL. An
        // empty array gives a begin equal to its end.
        QCOMPARE(read_value_field(field.constData(), field.constData() + field.size()), value);
    }

    // Lines against series 1 on column D (field 4) and series 2 on column F (field 6).
    void rows_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("y1");
        QTest::addColumn<double>("y2");
        // The kinds are kept as ints, so the table can hold them as a plain column for QFETCH.
        const int record = int(line_kind::record);
        const int header = int(line_kind::header);
        const int blank = int(line_kind::blank);
        const int other = int(line_kind::other);
        const double gap = qQNaN();
        // Field 4 is 1.5 and field 6 is 3.5. Field 5 belongs to neither series.
        QTest::newRow("full row") << QByteArray("7,12 Dec 2023, 10:20:30,1.5,2.5,3.5") << record
                                  << 1.5 << 3.5;
        // A field the row does not have is a gap in that series only.
        QTest::newRow("series 2 beyond the fields is a gap")
            << QByteArray("7,12 Dec 2023, 10:20:30,1.5,2.5") << record << 1.5 << gap;
        QTest::newRow("series 1 on the last field")
            << QByteArray("7,12 Dec 2023, 10:20:30,1.5") << record << 1.5 << gap;
        QTest::newRow("no value fields: both gaps")
            << QByteArray("7,12 Dec 2023, 10:20:30") << record << gap << gap;
        // A header starts with Record. Its y columns are not compared, since only records carry
        // values.
        QTest::newRow("header") << QByteArray("Record,Date,Time,Level,Temp,Flow,") << header << 0.0
                                << 0.0;
        // This has the same layout, but its first name is not Record, so it is a line of another
        // kind.
        QTest::newRow("another program's header")
            << QByteArray("Name,Date,Time,Level") << other << 0.0 << 0.0;
        QTest::newRow("DEC") << QByteArray("7,12 DEC 2023, 10:20:30,1.5,2.5,3.5") << other << 0.0
                             << 0.0;
        // A line that stops after the date, with no time, is not a record.
        QTest::newRow("no time") << QByteArray("7,12 Dec 2023") << other << 0.0 << 0.0;
        QTest::newRow("record number with blanks")
            << QByteArray("  7,12 Dec 2023, 10:20:30,1.5,2.5,3.5") << record << 1.5 << 3.5;
        QTest::newRow("record number not wholly a number")
            << QByteArray("7a,12 Dec 2023, 10:20:30,1.5,2.5,3.5") << other << 0.0 << 0.0;
        QTest::newRow("blank") << QByteArray("") << blank << 0.0 << 0.0;
        // Fields 4 and 6 do not parse, so both series are gaps. The 2.5 in field 5 plays no part.
        QTest::newRow("value not a number")
            << QByteArray("7,12 Dec 2023, 10:20:30,x,2.5,y") << record << gap << gap;
        QTest::newRow("nan values are gaps")
            << QByteArray("7,12 Dec 2023, 10:20:30,nan,2.5,-nan") << record << gap << gap;
        // Empty fields between commas are gaps too.
        QTest::newRow("empty fields are gaps")
            << QByteArray("7,12 Dec 2023, 10:20:30,,2.5,") << record << gap << gap;
    }
    void rows() {
        QFETCH(QByteArray, row);
        QFETCH(int, kind);
        QFETCH(double, y1);
        QFETCH(double, y2);
        // The reader takes zero-based field indices: 3 is field 4 (column D) and 5 is field 6
        // (column F). The model's columns are one-based.
        log_row_reader reader(3, 5);
        const log_line line = reader.read(row.constData(), row.constData() + row.size());
        QCOMPARE(int(line.kind), kind);
        // Only records carry a time and values. Every record row in the table is 12 Dec 2023
        // 10:20:30.
        if (line.kind == line_kind::record) {
            QCOMPARE(line.time, at(dec_12_2023, 10, 20, 30));
            QCOMPARE(line.value1, y1);
            QCOMPARE(line.value2, y2);
        }
    }

    // The same rows with each kind of line end, read in one go and byte by byte as a writer
    // would leave them.
    void line_ends_data() {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR alone") << QByteArray("\r");
    }
    void line_ends() {
        QFETCH(QByteArray, end);
        // Row i reads "i,12 Dec 2023, 10:2i:00,(i+1).5,-i". Level therefore runs 1.5, 2.5, 3.5 and
        // Temp runs 0, -1, -2, where the -0 of row 0 compares equal to 0.
        QByteArray log = "Record,Date,Time,Level,Temp," + end;
        for (int i = 0; i < 3; ++i)
            log += QByteArray::number(i) + ",12 Dec 2023, 10:2" + QByteArray::number(i) + ":00," +
                   QByteArray::number(i + 1) + ".5,-" + QByteArray::number(i) + end;
        test_home home;
        home.write(QStringLiteral("LOG/test.csv"), log);
        chart_model whole = model_for(home, 4, 5);
        whole.read_log_rows();
        // In the CR-alone case the last row ends in a lone CR and still counts, so a CR at the end
        // of the data completes a row.
        QCOMPARE(column(whole.values[0], whole.point_count), (QList<double>{1.5, 2.5, 3.5}));
        QCOMPARE(column(whole.values[1], whole.point_count), (QList<double>{0, -1, -2}));
        QCOMPARE(whole.times[2], at(dec_12_2023, 10, 22, 0));
        // The header names five columns. Its trailing comma adds none.
        QCOMPARE(whole.contents.columns, 5);
        // An empty reason means there is something to draw.
        QCOMPARE(whole.empty_reason(), QString());

        // The file is emptied, then rebuilt one byte per read. This way every line end, including
        // a CR that a LF may still follow, is at some point the last byte in the file.
        home.write(QStringLiteral("LOG/test.csv"), QByteArray());
        chart_model growing = model_for(home, 4, 5);
        for (const char c : log) {
            append(home, QByteArray(1, c));
            growing.read_log_rows();
        }
        QCOMPARE(column(growing.values[0], growing.point_count), (QList<double>{1.5, 2.5, 3.5}));
        // No half-written line was taken for a line of another kind while it grew.
        QCOMPARE(growing.contents.other_lines, 0);
    }

    void the_last_of_258_fields_is_the_rest_of_the_row() {
        // Fields 0 to 2 are the record, date and time. The loop adds fields 3 to 256, which is 254
        // of them.
        QByteArray row = "1,12 Dec 2023,10:20:30";
        for (int i = 3; i < 257; ++i)
            row += ",1";
        row += ",9.5,8,7"; // field 258 (index 257) holds the rest
        // Index 257 is field 258 and index 258 is field 259.
        log_row_reader reader(257, 258);
        const log_line line = reader.read(row.constData(), row.constData() + row.size());
        QCOMPARE(line.kind, line_kind::record);
        // The rest, "9.5,8,7", reads as 9.5, because a value is read only as far as a number goes.
        QCOMPARE(line.value1, 9.5);
        QVERIFY(std::isnan(line.value2)); // there is no field 259: a gap
    }

    // Rows of a log whose logging restarted with fewer sensors, then more: each series takes
    // its values from every row that has its field, and is a gap in the others.
    void missing_fields_are_gaps_in_that_series_only_data() {
        QTest::addColumn<int>("ser1");
        QTest::addColumn<int>("ser2");
        QTest::addColumn<QList<double>>("values1");
        QTest::addColumn<QList<double>>("values2");
        const double gap = qQNaN();
        // In the wide rows field 6 is 11 and 41. The two middle rows stop at field 4 or at an
        // empty field 5.
        QTest::newRow("short rows: series 2 beyond them")
            << 4 << 6 << QList<double>{1, 2, 3, 4} << QList<double>{11, gap, gap, 41};
        QTest::newRow("series 1 beyond the short rows, series 2 within")
            << 6 << 4 << QList<double>{11, gap, gap, 41} << QList<double>{1, 2, 3, 4};
        // No row reaches field 9, column I. Field 5, column E, is 10 and 40 in the wide rows,
        // missing in the second row and empty in the third.
        QTest::newRow("a column no row has")
            << 9 << 5 << QList<double>{gap, gap, gap, gap} << QList<double>{10, gap, gap, 40};
        // Field 300 lies past the 258 fields a row is split into, so it is a gap in every row.
        QTest::newRow("series 2 beyond field 257")
            << 4 << 300 << QList<double>{1, 2, 3, 4} << QList<double>{gap, gap, gap, gap};
    }
    void missing_fields_are_gaps_in_that_series_only() {
        QFETCH(int, ser1);
        QFETCH(int, ser2);
        QFETCH(QList<double>, values1);
        QFETCH(QList<double>, values2);
        test_home home;
        // Headers appear mid-file as well as at the start. They add no points, so four records
        // give four points.
        home.write(QStringLiteral("LOG/test.csv"), "Record,Date,Time,A,B,C,\r\n"
                                                   "0,12 Dec 2023, 10:00:00,1,10,11\r\n"
                                                   "Record,Date,Time,A,\r\n"
                                                   "0,12 Dec 2023, 10:01:00,2\r\n"
                                                   "1,12 Dec 2023, 10:02:00,3,\r\n"
                                                   "Record,Date,Time,A,B,C,D,\r\n"
                                                   "0,12 Dec 2023, 10:03:00,4,40,41,42\r\n");
        chart_model m = model_for(home, ser1, ser2);
        m.read_log_rows();
        QCOMPARE(m.point_count, 4);
        // texts() is used here so that the NaN entries compare equal.
        QCOMPARE(texts(column(m.values[0], 4)), texts(values1));
        QCOMPARE(texts(column(m.values[1], 4)), texts(values2));
        QCOMPARE(m.contents.columns, 7); // the widest header: A to G
    }

    void example_log_gives_its_points() {
        test_home home;
        home.write(QStringLiteral("LOG/test.csv"), example_log);
        chart_model m = model_for(home, 4, 5);
        QCOMPARE(m.read_log_rows(), chart_model::read_outcome::read);
        QCOMPARE(m.point_count, 2);
        QCOMPARE(m.times[0], at(dec_12_2023, 10, 20, 30));
        QCOMPARE(m.values[0][0], 1.5);
        QCOMPARE(m.values[1][0], -0.25);
        QCOMPARE(m.times[1], at(dec_12_2023, 10, 21, 0));
        // The position is the byte after the last row read, which here is the whole file.
        QCOMPARE(m.read_position, qint64(example_log.size()));
        // A second read with no new bytes reports nothing_to_read and adds no point.
        QCOMPARE(m.read_log_rows(), chart_model::read_outcome::nothing_to_read);
        QCOMPARE(m.point_count, 2);
    }

    void incremental_reads_append_only_new_rows() {
        test_home home;
        home.write(QStringLiteral("LOG/test.csv"), example_log);
        chart_model m = model_for(home, 4, 5);
        m.read_log_rows();
        append(home, "2,12 Dec 2023, 10:21:30,1.520000,-0.260000\r\n"
                     "Record,Date,Time,Level,Temp,\r\n" // logging restarted into the same file
                     "0,12 Dec 2023, 10:30:00,1.600000,-0.270000\r\n");
        // Only the bytes past read_position are read. The header in between adds no point, and the
        // record number starting over at 0 does not clear the earlier points.
        m.read_log_rows();
        QCOMPARE(m.point_count, 4);
        QCOMPARE(column(m.values[0], 4), (QList<double>{1.5, 1.51, 1.52, 1.6}));
        QCOMPARE(column(m.values[1], 4), (QList<double>{-0.25, -0.25, -0.26, -0.27}));
    }

    void half_written_last_row_waits_until_complete() {
        test_home home;
        // The file ends in the middle of a row.
        home.write(QStringLiteral("LOG/test.csv"), example_log + "2,12 Dec 2023, 10:2");
        chart_model m = model_for(home, 4, 5);
        m.read_log_rows();
        QCOMPARE(m.point_count, 2);
        // The position stops after the last complete line, so the partial row is read again,
        // whole, once its end arrives.
        QCOMPARE(m.read_position, qint64(example_log.size()));
        // There is still no line end, so no point is added.
        append(home, "1:30,1.520000,-0.2");
        m.read_log_rows();
        QCOMPARE(m.point_count, 2);
        // "-0.2" and "60000" join into -0.260000.
        append(home, "60000\r\n");
        m.read_log_rows();
        QCOMPARE(m.point_count, 3);
        QCOMPARE(m.times[2], at(dec_12_2023, 10, 21, 30));
        QCOMPARE(m.values[1][2], -0.26);
    }

    void a_replaced_shorter_file_is_read_from_its_start() {
        test_home home;
        home.write(QStringLiteral("LOG/test.csv"), example_log);
        chart_model m = model_for(home, 4, 5);
        m.read_log_rows();
        // The new file is shorter than read_position and has no header.
        home.write(QStringLiteral("LOG/test.csv"), "0,13 Dec 2023, 08:00:00,9.0,8.0\r\n");
        // The old points are dropped and the file is read from byte 0.
        QCOMPARE(m.read_log_rows(), chart_model::read_outcome::restarted);
        QCOMPARE(m.point_count, 1);
        // 13 Dec is the day number + 1.
        QCOMPARE(m.times[0], at(dec_12_2023 + 1, 8, 0, 0));
        QCOMPARE(m.values[0][0], 9.0);
    }

    // What happens to the log file between two reads. The viewer must never carry on in another
    // file from the old one's offset: that mixes both into one curve.
    void another_file_under_the_name_is_read_from_its_start_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("how"); // "move" a new file into place, "overwrite", "append"
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QList<double>>("levels");
        const QByteArray header = "Record,Date,Time,Level,Temp,\r\n";
        const QByteArray row2 = "2,12 Dec 2023, 10:21:30,1.520000,-0.260000\r\n";
        // A new log under the same name: the same header, other rows, and longer.
        const QByteArray other = header + "0,13 Dec 2023, 08:00:00,9.000000,8.000000\r\n" +
                                 "1,13 Dec 2023, 08:00:30,9.100000,8.000000\r\n" +
                                 "2,13 Dec 2023, 08:01:00,9.200000,8.000000\r\n";
        // The new file is longer than the old one, so growth in size alone does not show that the
        // file was replaced.
        QVERIFY(other.size() > example_log.size());
        QTest::newRow("a new log moved into place")
            << example_log << "move" << other << true << QList<double>{9.0, 9.1, 9.2};
        QTest::newRow("a new log written over the old one")
            << example_log << "overwrite" << other << true << QList<double>{9.0, 9.1, 9.2};
        // The old file's bytes plus one more row. The levels come out the same either way, so only
        // the restarted outcome shows that the file was read anew.
        QTest::newRow("a copy of the log with more rows moved into place")
            << example_log << "move" << example_log + row2 << true
            << QList<double>{1.5, 1.51, 1.52};
        // A file that only grew continues from the old position, with the outcome read.
        QTest::newRow("the log grown at its end") << example_log << "append" << example_log + row2
                                                  << false << QList<double>{1.5, 1.51, 1.52};
        // The first read stops before the partial row. The rest of that row is then appended.
        QTest::newRow("first seen with a row half written")
            << example_log + row2.left(10) << "append" << example_log + row2 << false
            << QList<double>{1.5, 1.51, 1.52};
    }
    void another_file_under_the_name_is_read_from_its_start() {
        QFETCH(QByteArray, first);
        QFETCH(QString, how);
        QFETCH(QByteArray, second);
        QFETCH(bool, restarted);
        QFETCH(QList<double>, levels);
        test_home home;
        home.write(QStringLiteral("LOG/test.csv"), first);
        chart_model m = model_for(home, 4, 5);
        QVERIFY(m.read_log_rows() != chart_model::read_outcome::failed);
        const QString log = home.file(QStringLiteral("LOG/test.csv"));
        if (how == QLatin1String("move")) {
            // Written beside it and renamed over it, as a copy program or a new log does.
            home.write(QStringLiteral("LOG/test.tmp"), second);
            // QFile::encodeName gives the 8-bit file-system form of each path that the C call
            // takes. The test needs the rename to return 0.
            QVERIFY(std::rename(QFile::encodeName(home.file(QStringLiteral("LOG/test.tmp"))),
                                QFile::encodeName(log)) == 0);
        } else if (how == QLatin1String("overwrite")) {
            home.write(QStringLiteral("LOG/test.csv"), second);
        } else {
            // Only the bytes beyond first are appended, so the file ends up equal to second.
            append(home, second.mid(first.size()));
        }
        QCOMPARE(m.read_log_rows(), restarted ? chart_model::read_outcome::restarted
                                              : chart_model::read_outcome::read);
        QCOMPARE(column(m.values[0], m.point_count), levels);
        // Every case ends with the whole second file read.
        QCOMPARE(m.read_position, qint64(second.size()));
    }

    void rows_across_read_blocks() {
        test_home home;
        QByteArray log = "Record,Date,Time,A,\r\n";
        const int rows = 120000; // about 6 MB: rows straddle the reader's 4 MB blocks
        for (int i = 0; i < rows; ++i)
            log += QByteArray::number(i) + ",12 Dec 2023, 10:20:30," + QByteArray::number(i) +
                   ".250000,123456789.000000\r\n";
        home.write(QStringLiteral("LOG/test.csv"), log);
        chart_model m = model_for(home, 4, 5);
        m.read_log_rows();
        QCOMPARE(m.point_count, rows);
        // Each row is checked with a plain comparison, and the test fails naming the first wrong
        // row. So a row dropped or shifted at a block border is pointed out. i + 0.25 and
        // 123456789 are exact in a double.
        for (int i = 0; i < rows; ++i)
            if (m.values[0][size_t(i)] != i + 0.25 || m.values[1][size_t(i)] != 123456789.0)
                QFAIL(qPrintable(QStringLiteral("row %1 read wrong").arg(i)));
        QCOMPARE(m.read_position, qint64(log.size()));
    }

    void value_ranges_leave_gaps_out_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("k0");
        QTest::addColumn<int>("k1");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        const double gap = qQNaN();
        // k0 to k1 is inclusive, so indices 0 to 2 cover all three values, giving 1 to 3.
        QTest::newRow("no gaps") << QList<double>{3, 1, 2} << 0 << 2 << 1.0 << 3.0;
        QTest::newRow("gaps between") << QList<double>{3, gap, 1, gap} << 0 << 3 << 1.0 << 3.0;
        QTest::newRow("a gap first") << QList<double>{gap, 5, 4} << 0 << 2 << 4.0 << 5.0;
        // Index 0 lies outside 1..2, so only gaps remain and both ends are NaN.
        QTest::newRow("only gaps") << QList<double>{1, gap, gap} << 1 << 2 << gap << gap;
        // The result is 7 to 7: only the value at k0 counts, not the 1 at k1.
        QTest::newRow("k1 before k0") << QList<double>{1, 7} << 1 << 0 << 7.0 << 7.0;
    }
    void value_ranges_leave_gaps_out() {
        QFETCH(QList<double>, values);
        QFETCH(int, k0);
        QFETCH(int, k1);
        QFETCH(double, min);
        QFETCH(double, max);
        chart_model m;
        m.init_defaults();
        for (int i = 0; i < values.size(); ++i)
            m.add_point(45000 + i, values.at(i), 0);
        // Series 0 over indices k0 to k1, returned as the smallest and largest value.
        const auto [lo, hi] = m.value_range(0, k0, k1);
        QCOMPARE(lo, min);
        QCOMPARE(hi, max);
    }

    // A log read in small shares of bytes, as the window reads a big one: every row, without
    // any change to the file, and no row twice.
    void a_log_is_read_to_its_end_in_shares() {
        test_home home;
        QByteArray log = "Record,Date,Time,A,B,\r\n";
        const int rows = 20000;
        for (int i = 0; i < rows; ++i)
            log += QByteArray::number(i) + ",12 Dec 2023, 10:20:30," + QByteArray::number(i) +
                   ".5,7\r\n";
        home.write(QStringLiteral("LOG/test.csv"), log);
        chart_model m = model_for(home, 4, 5);
        int shares = 0;
        do {
            // The second argument caps the bytes one call reads, here 4096. more_to_read stays
            // true while bytes remain.
            QVERIFY(m.read_log_rows(nullptr, 4096) != chart_model::read_outcome::failed);
            ++shares;
            QVERIFY(m.read_percent() <= 100);
        } while (m.more_to_read);
        // It takes at least about one call per 4096 bytes, so the cap was kept. The count is
        // printed on failure.
        QVERIFY2(shares > log.size() / 4096 - 1, qPrintable(QString::number(shares)));
        QCOMPARE(m.point_count, rows);
        QCOMPARE(m.read_position, qint64(log.size()));
        QCOMPARE(m.read_percent(), 100);
        for (int i = 0; i < rows; ++i)
            if (m.values[0][size_t(i)] != i + 0.5)
                QFAIL(qPrintable(QStringLiteral("row %1 read wrong").arg(i)));
        // After a full read with no write the log is unchanged. One appended row makes it changed.
        QVERIFY(!m.log_changed());
        append(home, "20000,12 Dec 2023, 10:21:00,1,2\r\n");
        QVERIFY(m.log_changed());
    }

    // A line without an end in sight is no row of a log: it is skipped, not held whole.
    void an_endless_line_is_skipped() {
        test_home home;
        // 3 << 20 is 3 MiB of x before the first line end, followed by one record.
        home.write(QStringLiteral("LOG/test.csv"),
                   QByteArray(3 << 20, 'x') + "\n0,12 Dec 2023, 10:20:30,1.5,2\n");
        chart_model m = model_for(home, 4, 5);
        do
            m.read_log_rows(nullptr, 1 << 20);
        while (m.more_to_read);
        QCOMPARE(m.point_count, 1);
        QCOMPARE(m.values[0][0], 1.5);
        // The long line counts once as a line of another kind, and the record after it is still
        // read.
        QCOMPARE(m.contents.other_lines, 1);
    }

    // What the plot area says when there is nothing to draw, with series 1 on column D.
    void empty_states_say_why_data() {
        QTest::addColumn<QString>("name"); // the log's name; empty: none configured
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason"); // <log>, <config>: their paths
        // An empty name means no log is configured, and the reason names the config file's path.
        QTest::newRow("no log named") << "" << QByteArray() << "No log file named in <config>";
        QTest::newRow("missing") << "test.csv" << QByteArray() << "Log file not found: <log>";
        // QByteArray("") is empty but not null, so an empty file is written. QByteArray() leaves
        // the file missing.
        QTest::newRow("empty") << "test.csv" << QByteArray("") << "No records yet in test.csv";
        QTest::newRow("header only") << "test.csv" << QByteArray("Record,Date,Time,Level,\r\n")
                                     << "No records yet in test.csv";
        QTest::newRow("headers and blank lines")
            << "test.csv" << QByteArray("Record,Date,Time,Level,\r\n\r\nRecord,Date,Time,\r\n")
            << "No records yet in test.csv";
        const QString utf16 = QStringLiteral("Record,Date,Time,Level,\r\n0,12 Dec 2023, "
                                             "10:20:30,1.5\r\n");
        QByteArray with_mark("\xff\xfe");
        // After the FF FE mark come the text's UTF-16 units, two bytes each.
        with_mark.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
        QTest::newRow("UTF-16") << "test.csv" << with_mark
                                << "Not a log this viewer reads: UTF-16 text";
        // mid(2) drops the two mark bytes.
        QTest::newRow("UTF-16 without a byte-order mark")
            << "test.csv" << with_mark.mid(2) << "Not a log this viewer reads: UTF-16 text";
        QTest::newRow("binary") << "test.csv" << QByteArray("PK\x03\x04\x00\x00\x08\x00\x01", 9)
                                << "Not a log this viewer reads: not text";
        QTest::newRow("another program's table")
            << "test.csv" << QByteArray("Name,Age,Town\nAnn,31,Oslo\n")
            << "Not a log this viewer reads: no record lines";
        // The first row has no field 4 and the second has nan there, so there are records but no
        // value in column D.
        QTest::newRow("the column has no values")
            << "test.csv" << QByteArray("0,12 Dec 2023, 10:20:30\n1,12 Dec 2023, 10:21:30,nan\n")
            << "No values in column D of test.csv";
        QTest::newRow("a log") << "test.csv" << QByteArray("0,12 Dec 2023, 10:20:30,1.5\n") << "";
        QTest::newRow("a log with CR line ends")
            << "test.csv" << QByteArray("0,12 Dec 2023, 10:20:30,1.5\r1,12 Dec 2023, 10:20:30,2\r")
            << "";
    }
    void empty_states_say_why() {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        test_home home;
        // A null file means the file is never written, so the log is missing.
        if (!file.isNull())
            home.write(QStringLiteral("LOG/test.csv"), file);
        chart_model m = model_for(home, 4, 5);
        // Series 1 is made visible before the read.
        m.visible[0] = true;
        if (name.isEmpty())
            m.log_path = m.log_name = QString();
        // A read may fail only when no file was written.
        QVERIFY(m.read_log_rows() != chart_model::read_outcome::failed || file.isNull());
        // The placeholders in the expected text are replaced with the real paths under this test
        // home.
        reason.replace(QStringLiteral("<log>"), home.file(QStringLiteral("LOG/test.csv")));
        reason.replace(QStringLiteral("<config>"), home.file(QStringLiteral("Config/config.xml")));
        QCOMPARE(m.empty_reason(), reason);
    }

    // A log whose clock went back: each run in time order is searched on its own, so the view
    // over the hour the clock went back takes its values from both runs.
    void runs_in_time_order() {
        chart_model m;
        m.init_defaults();
        const double day = dec_12_2023;
        const QList<double> hours{1, 2, 3, 2.5, 3.5, 4};
        const QList<double> values{10, 20, 30, 25, 35, 40};
        for (int i = 0; i < hours.size(); ++i)
            m.add_point(day + hours.at(i) / 24, values.at(i), -values.at(i));
        // 2.5 h at index 3 is earlier than 3 h at index 2, so a new run starts there.
        QCOMPARE(m.run_starts, (std::vector<int>{0, 3}));
        // run_end gives the index one past a run's last point. The last run ends at the point
        // count, 6.
        QCOMPARE(m.run_end(0), 3);
        QCOMPARE(m.run_end(1), 6);
        // 2:15 to 2:45: 30 (beyond, first run) and 25 with 35 (second run).
        QCOMPARE(m.values_in_view(0, day + 2.25 / 24, day + 2.75 / 24), std::make_pair(25.0, 35.0));
        // Series 2 holds the negated values, so the same view gives -35 to -25.
        QCOMPARE(m.values_in_view(1, day + 2.25 / 24, day + 2.75 / 24),
                 std::make_pair(-35.0, -25.0));
        // Views before and after all points: the first point of each run beyond the view's
        // right edge, and all points.
        QCOMPARE(m.values_in_view(0, day, day + 0.5 / 24), std::make_pair(10.0, 25.0));
        QCOMPARE(m.values_in_view(0, day + 1, day + 2), std::make_pair(10.0, 40.0));
        m.clear_points();
        m.add_point(day, 1, 1);
        // Clearing the points also resets the runs, so one new point forms a single run starting
        // at 0.
        QCOMPARE(m.run_starts, (std::vector<int>{0}));
    }

    void unreadable_log_is_reported_and_keeps_the_position() {
        test_home home;
        chart_model m = model_for(home, 4, 5);
        QString error;
        // No file was written, so the read fails, sets a message and leaves the position at 0.
        QCOMPARE(m.read_log_rows(&error), chart_model::read_outcome::failed);
        QVERIFY(!error.isEmpty());
        QCOMPARE(m.read_position, qint64(0));
    }

    // The rows the recorder's logging cycle writes read back as the values it logged.
    void rows_written_by_the_recorder() {
        test_home home;
        variable_table variables{6};
        sdi12_core core{variables};
        core.set_log_file_name(QStringLiteral("test.csv"));
        core_test_access access(core);
        const qint64 start = QDateTime(QDate(2023, 12, 12), QTime(10, 20, 30)).toSecsSinceEpoch();
        // These values are exact in a float, so they read back equal.
        const float level[3] = {1.5f, 1234.5f, -0.5f};
        for (int i = 0; i < 3; ++i) {
            core.log_time = start + 30 * i;
            core.set_value(3, level[i]);
            core.set_value(5, float(i));
            access.write_log_record(5);
        }
        chart_model m = model_for(home, 4, 6);
        m.read_log_rows();
        QCOMPARE(m.point_count, 3);
        QCOMPARE(column(m.times, 3),
                 (QList<double>{at(dec_12_2023, 10, 20, 30), at(dec_12_2023, 10, 21, 0),
                                at(dec_12_2023, 10, 21, 30)}));
        QCOMPARE(column(m.values[0], 3), (QList<double>{1.5, 1234.5, -0.5}));
        QCOMPARE(column(m.values[1], 3), (QList<double>{0, 1, 2}));

        // A value the recorder has none for (a formula that cannot be evaluated) is written as
        // its printf gives it, and read back as a gap.
        core.log_time = start + 90;
        // NaN here, and -infinity in the other series below. Both must read back as gaps.
        core.set_value(3, std::numeric_limits<float>::quiet_NaN());
        core.set_value(5, -std::numeric_limits<float>::infinity());
        access.write_log_record(5);
        // Checks that the NaN was written as the text nan before the file is read.
        QVERIFY(home.read(QStringLiteral("LOG/test.csv")).contains("nan"));
        m.read_log_rows();
        QCOMPARE(m.point_count, 4);
        QVERIFY(std::isnan(m.values[0][3]));
        QVERIFY(std::isnan(m.values[1][3]));
    }
};

// Supplies a main that runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_viewer_log)
#include "tst_viewer_log.moc"
