/*
 * Table tests for two pure functions: lcd_text, which turns a reading into the display text, and
 * decode_layout, which turns a layout code into a panel grid. Each test feeds one row's input and
 * compares the result field by field.
 */
#include "lcd_layout.h"
#include "lcd_text.h"

#include <QPoint>
#include <QtTest>
#include <limits>

class tst_lcd_text : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // At most five digits are shown, plus a sign and a point. The integer part takes its digits
    // first and the decimals are cut, not rounded. For example, 1234.57 keeps one decimal and
    // gives 1234.5. A point left at the end is dropped, as in 99999.9 giving 99999. Magnitudes of
    // 100000 or more, and infinity, give "OL", and NaN gives "nan".
    void seven_digit_text_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimals fill the places") << 12.5 << "12.500";
        QTest::newRow("negative: one more place, no decimals left") << -12345.6 << "-12345";
        QTest::newRow("six integer digits overflow") << 123456.7 << "OL";
        QTest::newRow("point at the end is dropped") << 99999.9 << "99999";
        QTest::newRow("100000 overflows") << 100000.0 << "OL";
        QTest::newRow("negative fraction") << -0.5 << "-0.5000";
        QTest::newRow("zero") << 0.0 << "0.0000";
        QTest::newRow("small value keeps four decimals") << 0.00012 << "0.0001";
        QTest::newRow("negative with five integer digits") << -99999.5 << "-99999";
        QTest::newRow("negative with six integer digits overflows") << -123456.0 << "OL";
        QTest::newRow("the number as sent") << 123.45 << "123.45";
        QTest::newRow("cut, not rounded") << 1234.57 << "1234.5";
        QTest::newRow("cut, not rounded, below 1") << 0.99999 << "0.9999";
        QTest::newRow("no value") << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "OL";
    }
    void seven_digit_text() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(lcd_text(value), text);
    }

    // The high hex digit gives the columns and the low one the rows, each capped at 8. A zero
    // means one column or one row. The panel count is capped at 32. For example, 0x23 (35) gives
    // 2×3, or 6 panels, and 0xff gives 8×8, clamped to 32. A negative code gives one column of 8.
    void layout_codes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("last"); // grid row, column of the last panel
        QTest::newRow("0: one panel") << 0 << 1 << 1 << QPoint(0, 0);
        QTest::newRow("17: 1 x 1") << 17 << 1 << 1 << QPoint(0, 0);
        QTest::newRow("35: 2 columns, 3 rows") << 35 << 2 << 6 << QPoint(2, 1);
        QTest::newRow("72: 4 columns, 8 rows") << 72 << 4 << 32 << QPoint(7, 3);
        QTest::newRow("132: 8 columns, 4 rows") << 132 << 8 << 32 << QPoint(3, 7);
        QTest::newRow("no rows: one row of the columns") << 0x30 << 3 << 3 << QPoint(0, 2);
        QTest::newRow("no columns: one column") << 5 << 1 << 5 << QPoint(4, 0);
        QTest::newRow("rows above 8 count as 8") << 0x1f << 1 << 8 << QPoint(7, 0);
        QTest::newRow("255: 8 x 8 clamped to 32 panels") << 255 << 8 << 32 << QPoint(3, 7);
        QTest::newRow("0x99: 8 x 8 clamped to 32 panels") << 0x99 << 8 << 32 << QPoint(3, 7);
        QTest::newRow("negative: one column") << -1 << 1 << 8 << QPoint(7, 0);
    }
    void layout_codes() {
        QFETCH(int, code);
        QFETCH(int, columns);
        QFETCH(int, count);
        QFETCH(QPoint, last);
        const lcd_layout layout = decode_layout(code);
        QCOMPARE(layout.columns, columns);
        QCOMPARE(layout.count, count);
        // Panels fill row by row. With 4 columns, panel 31 sits in row 7, column 3; with 8
        // columns, it sits in row 3, column 7.
        QCOMPARE(QPoint(layout.row_of(count - 1), layout.column_of(count - 1)), last);
    }
};

QTEST_GUILESS_MAIN(tst_lcd_text)
#include "tst_lcd_text.moc"
