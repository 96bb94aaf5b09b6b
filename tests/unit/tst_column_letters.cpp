/*
 * Tests the two mappings in column_letters.h: zero-based column indexes to and from
 * spreadsheet-style letters, and device indexes to and from one-character addresses.
 * column_letters gives one letter for 0–25 and two letters from 26 on. column_index reads letters
 * case-insensitively, and the two are checked as a round trip over 0 to 374. index_to_address and
 * address_to_index are checked together on each row, so each row holds in both directions.
 */
#include "column_letters.h"

#include <QtTest>

class tst_column_letters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two-letter names start at 26 with "AA", so "AZ" is 26 + 25 = 51 and "BA" is 52; "IU" is (8 +
    // 1) * 26 + 20 = 254 and "NK" is (13 + 1) * 26 + 10 = 374.
    void letters_of_index_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("letters");
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("D") << 3 << "D";
        QTest::newRow("last single") << 25 << "Z";
        QTest::newRow("first pair") << 26 << "AA";
        QTest::newRow("AZ") << 51 << "AZ";
        QTest::newRow("BA") << 52 << "BA";
        QTest::newRow("last of the table") << 254 << "IU";
        QTest::newRow("NK") << 374 << "NK";
    }
    void letters_of_index() {
        QFETCH(int, index);
        QFETCH(QString, letters);
        QCOMPARE(column_letters(index), letters);
    }

    // Pairs past "NK" are not read as pairs: "NL" and "ZZ" give only their first letter's index. A
    // leading non-letter, a non-ASCII character or an empty text gives 0, and a digit after a
    // letter is ignored, so "D1" is 3.
    void index_of_letters_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("index");
        QTest::newRow("A") << "A" << 0;
        QTest::newRow("lower d") << "d" << 3;
        QTest::newRow("Z") << "Z" << 25;
        QTest::newRow("aa lower") << "aa" << 26;
        QTest::newRow("BA") << "BA" << 52;
        QTest::newRow("IU") << "IU" << 254;
        QTest::newRow("MZ") << "MZ" << 363;
        QTest::newRow("NK largest pair") << "NK" << 374;
        QTest::newRow("NL first letter only") << "NL" << 13;
        QTest::newRow("ZZ first letter only") << "ZZ" << 25;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("digit") << "3" << 0;
        QTest::newRow("letter then digit") << "D1" << 3;
        QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\x84") << 0;
    }
    void index_of_letters() {
        QFETCH(QString, letters);
        QFETCH(int, index);
        QCOMPARE(column_index(letters), index);
    }

    // The round trip stops at 374, because two-letter texts beyond "NK" read back as single
    // letters.
    void every_column_of_the_table_reads_back() {
        for (int i = 0; i <= 374; ++i)
            QCOMPARE(column_index(column_letters(i)), i);
    }

    // Addresses run 0–9 for '0'–'9', 10–35 for 'a'–'z' and 36–61 for 'A'–'Z', the same order the
    // core's device list is checked to have.
    void addresses_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QChar>("address");
        QTest::newRow("0") << 0 << QChar('0');
        QTest::newRow("9") << 9 << QChar('9');
        QTest::newRow("a") << 10 << QChar('a');
        QTest::newRow("z") << 35 << QChar('z');
        QTest::newRow("A") << 36 << QChar('A');
        QTest::newRow("Z") << 61 << QChar('Z');
    }
    void addresses() {
        QFETCH(int, index);
        QFETCH(QChar, address);
        QCOMPARE(index_to_address(index), address);
        QCOMPARE(address_to_index(address), index);
    }

    // Any character outside those 62 maps to 0, the same as address '0', so the index alone cannot
    // tell a bad character from address 0.
    void characters_that_are_no_address_give_index_0() {
        for (char c : {'#', '!', ' ', '%', '~'})
            QCOMPARE(address_to_index(QChar(c)), 0);
    }
};

QTEST_GUILESS_MAIN(tst_column_letters)
#include "tst_column_letters.moc"
