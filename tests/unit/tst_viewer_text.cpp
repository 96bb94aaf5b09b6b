// The viewer's text functions: picking values out of the recorder's one-element-per-line files
// and naming columns by letters.

#include "xml_text.h"

#include <QTextStream>
#include <QtTest>

class tst_viewer_text : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The value is the text from the first quote after the key to the next quote. Only the first
    // occurrence of the key counts, case matters, and escapes are left for xml_unescape.
    void xml_get_value_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("config element") << " <config CommMode=\"0\" Filename=\"20231212_1020.csv\" "
                                           "LogInterval=\"60\"/>"
                                        << "Filename="
                                        << "20231212_1020.csv";
        QTest::newRow("first occurrence wins")
            << "<var col=\"D\" name=\"a\"/><var col=\"E\" name=\"b\"/>"
            << "name="
            << "a";
        QTest::newRow("bare settings name") << "xrange=\"60\"\r\n"
                                            << "xrange"
                                            << "60";
        // Blanks and '=' between a bare key and its quote are passed over.
        QTest::newRow("blanks before the quote") << "xrange = \"60\""
                                                 << "xrange"
                                                 << "60";
        QTest::newRow("empty value") << "<var units=\"\"/>"
                                     << "units="
                                     << "";
        QTest::newRow("key absent") << "<var col=\"D\"/>"
                                    << "units="
                                    << "";
        // With no closing quote the value is empty.
        QTest::newRow("no closing quote") << "ser1_column=\"4"
                                          << "ser1_column"
                                          << "";
        // The search must not fall back to a quote before the key.
        QTest::newRow("no quote after the key") << "name=\"x\" units="
                                                << "units="
                                                << "";
        QTest::newRow("case-sensitive") << "filename=\"a.csv\""
                                        << "Filename="
                                        << "";
        QTest::newRow("escapes stay") << "name=\"A &amp; B\""
                                      << "name="
                                      << "A &amp; B";
        // ser1_colour shares the prefix ser1_col with the key but does not match it, so the value
        // comes from ser1_column.
        QTest::newRow("key inside a longer name") << "ser1_colour=\"255\" ser1_column=\"4\""
                                                  << "ser1_column"
                                                  << "4";
    }
    void xml_get_value() {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(::xml_get_value(line, key), value);
    }

    // Letters count in base 26 with A as 1: AA is 26 + 1 = 27, and SF is 19 * 26 + 6 = 500. "d"
    // gives 36, as its code 100, less 'A' (65), plus 1 would. An empty string and three letters
    // both give 0.
    void col_to_index_data() {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("index");
        QTest::newRow("A") << "A" << 1;
        QTest::newRow("D") << "D" << 4;
        QTest::newRow("Z") << "Z" << 26;
        QTest::newRow("AA") << "AA" << 27;
        QTest::newRow("AB") << "AB" << 28;
        QTest::newRow("BA") << "BA" << 53;
        QTest::newRow("CV") << "CV" << 100;
        QTest::newRow("SF beyond the names") << "SF" << 500;
        QTest::newRow("lower case maps elsewhere") << "d" << 36;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("three letters") << "ABC" << 0;
    }
    void col_to_index() {
        QFETCH(QString, letters);
        QFETCH(int, index);
        QCOMPARE(::col_to_index(letters), index);
    }

    // The inverse for menu items: 52 is A then Z, and 53 is B then A.
    void menu_letters_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("letters");
        QTest::newRow("1") << 1 << "A";
        QTest::newRow("26") << 26 << "Z";
        QTest::newRow("27") << 27 << "AA";
        QTest::newRow("52") << 52 << "AZ";
        QTest::newRow("53") << 53 << "BA";
        QTest::newRow("100") << 100 << "CV";
    }
    void menu_letters() {
        QFETCH(int, item);
        QFETCH(QString, letters);
        QCOMPARE(menu_col_letters(item), letters);
        QCOMPARE(::col_to_index(letters), item); // menu items and file letters agree
    }

    // With no stream, the named line's integer goes into the field and the call returns true.
    // Another name or an empty value leaves the field at 7. Text that is not a whole integer
    // returns false and leaves the field as it was.
    void process_ivar_reads_and_writes_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("field");
        QTest::newRow("value") << "xrange=\"60\"" << true << 60;
        QTest::newRow("negative") << "xrange=\"-1\"" << true << -1;
        QTest::newRow("other name leaves the field") << "ser1_column=\"4\"" << true << 7;
        QTest::newRow("empty value leaves the field") << "xrange=\"\"" << true << 7;
        QTest::newRow("not an integer") << "xrange=\"abc\"" << false << 7;
        QTest::newRow("fraction") << "xrange=\"1.5\"" << false << 7;
    }
    void process_ivar_reads_and_writes() {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(int, field);
        int v = 7;
        QCOMPARE(xml_process_ivar(QStringLiteral("xrange"), v, line, nullptr), ok);
        QCOMPARE(v, field);

        // With a stream, the call returns true for every row and writes the field's current value
        // as name="value" with CRLF, whatever the line holds.
        QString written;
        QTextStream out(&written);
        QVERIFY(xml_process_ivar(QStringLiteral("xrange"), v, line, &out));
        out.flush();
        QCOMPARE(written, QStringLiteral("xrange=\"%1\"\r\n").arg(field));
    }

    // Named entities and numeric ones, hex and decimal, are decoded: &#xa; is a newline and &#233;
    // is é. A lone & or an unknown entity stays as it is.
    void unescape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("none") << "site.csv"
                              << "site.csv";
        QTest::newRow("named") << "A &amp; B &lt;1&gt; &quot;q&quot; &apos;"
                               << "A & B <1> \"q\" '";
        QTest::newRow("numeric") << "a&#xa;b&#233;" << QString::fromUtf8("a\nb\xc3\xa9");
        QTest::newRow("lone ampersand") << "a & b"
                                        << "a & b";
        QTest::newRow("unknown entity") << "&nbsp;x"
                                        << "&nbsp;x";
    }
    void unescape() {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(xml_unescape(text), plain);
    }
};

QTEST_GUILESS_MAIN(tst_viewer_text)
#include "tst_viewer_text.moc"
