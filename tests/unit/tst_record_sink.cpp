// Records from elsewhere: how the fields of a downloaded or imported line land in the variable
// table, and the row that is logged for them.

#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

namespace {

// Members are initialised in declaration order, so variables and clock already exist when core is
// built from them.
struct records_rig {
    test_home home;
    manual_clock clock;
    variable_table variables{default_column_count};
    sdi12_core core{variables, clock};

    records_rig() {
        // Columns B to D get old values, so the expected texts show which fields a line left
        // unchanged.
        variables.with([](QVector<var_itm>& t) {
            t[1].value_text = QStringLiteral("old date");
            t[2].value_text = QStringLiteral("old time");
            t[3].value = 9;
            t[3].value_text = QStringLiteral("9");
        });
        // Logged rows go to LOG/remote.csv under the test home, as the later reads of that file
        // show.
        core.set_log_file_name(QStringLiteral("remote.csv"));
    }
    // Fields are split on commas without trimming and handed over one by one with their index, as
    // a line read in pieces would arrive.
    void store(const QString& line) {
        const QStringList fields = line.split(QLatin1Char(','));
        for (int j = 0; j < fields.size(); ++j)
            core.records().store_record_field(j, fields.at(j));
    }
    QString text(int column) const { return core.column_text(column); }
    double value(int column) const {
        // The numeric value is read under the variable table's lock.
        return variables.with([column](const QVector<var_itm>& t) { return t.at(column).value; });
    }
};

} // namespace

class tst_record_sink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fields_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("texts"); // columns A to D
        QTest::addColumn<double>("value");      // column D
        // A space inside field 1 splits it into date (B) and time (C); once that happens, field 2
        // is not stored anywhere.
        QTest::newRow("date and time in one field: the third field is dropped")
            << "12,2024-01-05 10:00:00,12.6,1.5"
            << QStringList{"12", "2024-01-05", "10:00:00", "1.5"} << 1.5;
        // A field 1 with no space is not taken as a date, so B keeps "old date" and C comes from
        // field 2.
        QTest::newRow("date and time apart: the date is not taken")
            << "12,2024-01-05,10:00:00,1.5" << QStringList{"12", "old date", "10:00:00", "1.5"}
            << 1.5;
        QTest::newRow("two spaces between date and time")
            << "12,2024-01-05  10:00:00,x,-2" << QStringList{"12", "2024-01-05", "10:00:00", "-2"}
            << -2.0;
        // The T form has no space, so it is not split; B keeps its old text and C takes field 2.
        QTest::newRow("a date and time without a space")
            << "12,2024-01-05T10:00:00,10:00:01,3" << QStringList{"12", "old date", "10:00:01", "3"}
            << 3.0;
        // The text is stored as sent, while the numeric value becomes NaN.
        QTest::newRow("a value that is not a number has no value")
            << "12,2024-01-05 10:00:00,x,abc" << QStringList{"12", "2024-01-05", "10:00:00", "abc"}
            << qQNaN();
        QTest::newRow("an empty value has no value")
            << "12,2024-01-05 10:00:00,x," << QStringList{"12", "2024-01-05", "10:00:00", ""}
            << qQNaN();
        // The text keeps its spaces, while the value is parsed as 4.25.
        QTest::newRow("a value with spaces around it")
            << "7,2024-01-05 10:00:00,x, 4.25 "
            << QStringList{"7", "2024-01-05", "10:00:00", " 4.25 "} << 4.25;
        // With one field only column A changes; B, C and D keep their old text and D keeps its
        // value 9.
        QTest::newRow("a short line leaves the rest")
            << "13" << QStringList{"13", "old date", "old time", "9"} << 9.0;
    }
    void fields() {
        QFETCH(QString, line);
        QFETCH(QStringList, texts);
        QFETCH(double, value);
        records_rig rig;
        rig.store(line);
        for (int column = 0; column < 4; ++column)
            QCOMPARE(rig.text(column), texts.at(column));
        // NaN never compares equal to itself, so it is checked with qIsNaN.
        if (qIsNaN(value))
            QVERIFY(qIsNaN(rig.value(3)));
        else
            QCOMPARE(rig.value(3), value);
    }

    // Field 0 starts a record: a time taken from field 1 of the last record does not keep the
    // next record's field 2 out.
    void each_record_starts_afresh() {
        records_rig rig;
        rig.store(QStringLiteral("1,2024-01-05 10:00:00,x,1"));
        // If the time taken from field 1 of the previous record carried over, this 10:01:00 would
        // be dropped.
        rig.store(QStringLiteral("2,2024-01-05,10:01:00,2"));
        QCOMPARE(rig.text(2), QStringLiteral("10:01:00"));
    }

    void fields_beyond_the_table_are_ignored() {
        records_rig rig;
        // default_column_count is one past the last column and -1 is below the first; both are
        // ignored, so column A keeps its empty text.
        rig.core.records().store_record_field(default_column_count, QStringLiteral("1"));
        rig.core.records().store_record_field(-1, QStringLiteral("1"));
        QCOMPARE(rig.text(0), QString());
    }

    // The row of a stored record has the log's own format, and formula columns are computed
    // from the record in the same row.
    void a_stored_record_is_logged_with_its_formulas() {
        records_rig rig;
        rig.variables.with([](QVector<var_itm>& t) {
            t[3].name = QStringLiteral("Level");
            t[4].name = QStringLiteral("Temp");
            t[5].name = QStringLiteral("Twice");
            t[5].formula = QStringLiteral("=D*2");
        });
        const QStringList first =
            QStringLiteral("12,2024-01-05 10:00:00,12.6,1.5,-0.25").split(',');
        const QStringList second = QStringLiteral("13,2024-01-05,10:01:00,2,0.5").split(',');
        // The expected rows show columns A to F, indices 0 to 5, logged for a limit of 5, with a
        // header line written before the first row.
        QCOMPARE(rig.core.records().store_record(first, 5), 0);
        QCOMPARE(rig.core.records().store_record(second, 5), 0);
        // Twice is D*2, computed from the same record: 1.5*2 = 3 and 2*2 = 4. Values get six
        // decimals, and rows end with CRLF.
        QCOMPARE(rig.home.read(QStringLiteral("LOG/remote.csv")),
                 QByteArray("Record,Date,Time,Level,Temp,Twice,\r\n"
                            "12,2024-01-05,10:00:00,1.500000,-0.250000,3.000000\r\n"
                            "13,2024-01-05,10:01:00,2.000000,0.500000,4.000000\r\n"));
        QCOMPARE(rig.core.record_counter(), 2);
    }

    // A record with fewer fields than the log's columns, or with a field that is no number: the
    // columns without a value are nan, not the previous record's values or 0.
    void missing_fields_are_logged_as_nan() {
        records_rig rig;
        QCOMPARE(rig.core.records().store_record(
                     QStringLiteral("1,2024-01-05 10:00:00,x,1.5,2.5,3.5").split(','), 5),
                 0);
        QCOMPARE(rig.core.records().store_record(
                     QStringLiteral("2,2024-01-05 10:01:00,x,,4").split(','), 5),
                 0);
        // Splitting on '\n' leaves the '\r' at the end of each row; row 0 is the header.
        const QList<QByteArray> rows = rig.home.read(QStringLiteral("LOG/remote.csv")).split('\n');
        QCOMPARE(rows.at(1), QByteArray("1,2024-01-05,10:00:00,1.500000,2.500000,3.500000\r"));
        // Field 3 is empty and there is no field 5, so both are logged as nan; "4" fills E.
        QCOMPARE(rows.at(2), QByteArray("2,2024-01-05,10:01:00,nan,4.000000,nan\r"));
    }

    // A downloaded or imported value is logged with the decimals it came with, as the core's own.
    void a_stored_record_keeps_the_values_as_sent() {
        records_rig rig;
        rig.variables.with(
            [](QVector<var_itm>& t) { t[5].formula = QStringLiteral("=D*D*0.001"); });
        QCOMPARE(rig.core.records().store_record(
                     QStringLiteral("7,2024-01-05 10:00:00,x,2487.3456,20.46").split(','), 5),
                 0);
        // The formula uses the value as sent, not a rounded one, so column F equals this product
        // exactly.
        const double squared = 2487.3456 * 2487.3456 * 0.001;
        QVERIFY2(rig.home.read(QStringLiteral("LOG/remote.csv"))
                     .endsWith("\r\n7,2024-01-05,10:00:00,2487.345600,20.460000," +
                               QByteArray::number(squared, 'f', 6) + "\r\n"),
                 rig.home.read(QStringLiteral("LOG/remote.csv")).constData());
        QCOMPARE(rig.value(5), squared);
    }

    void too_many_columns_are_refused() {
        records_rig rig;
        QStringList printed;
        QObject::connect(&rig.core, &sdi12_core::printline,
                         [&](const QString& t) { printed << t; });
        // A limit of 201 is refused with -1, a "Column Error" line is printed, and nothing reaches
        // the log file.
        QCOMPARE(rig.core.records().store_record(
                     QStringLiteral("1,2024-01-05 10:00:00,x,1").split(','), 201),
                 -1);
        QCOMPARE(printed, QStringList{QStringLiteral("Column Error\r\n")});
        QVERIFY(rig.home.read(QStringLiteral("LOG/remote.csv")).isEmpty());
    }
};

QTEST_MAIN(tst_record_sink)
#include "tst_record_sink.moc"
