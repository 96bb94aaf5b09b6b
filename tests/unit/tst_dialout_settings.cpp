// gsmdialout.xml: what the reader takes from it, what the writer puts in it, and the defaults.

#include "dialout_settings.h"
#include "test_home.h"

#include <QtTest>

class tst_dialout_settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // These are what a caller has when nothing is read; the reading rows that keep a field expect
    // exactly these values.
    void defaults() {
        const dialout_settings s;
        QCOMPARE(s.dial, QStringLiteral("555 555555"));
        QCOMPARE(s.type, 3);
        QCOMPARE(days_text(s.days), QStringLiteral("1000000"));
        QCOMPARE(s.time0, QTime(12, 0, 0));
        QCOMPARE(s.time1, QTime(12, 0, 0));
        QCOMPARE(s.comport, 5);
        QCOMPARE(s.columns, 40);
        QCOMPARE(s.record, 0);
        QCOMPARE(dialout_file_name(), QStringLiteral("gsmdialout.xml"));
    }

    // Each row reads one XML text into fresh defaults and checks one field as text: days as the
    // seven-character mask, times as hh:mm:ss or "invalid".
    void reading_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Monday and Sunday") << QByteArray("<config days=\"1000001\"/>") << "days"
                                           << "1000001";
        // A short days text leaves the later days unselected, and any character other than '1' is
        // read as not selected.
        QTest::newRow("missing days are not selected")
            << QByteArray("<config days=\"011\"/>") << "days"
            << "0110000";
        QTest::newRow("only 1 selects") << QByteArray("<config days=\"1x1y1z1\"/>") << "days"
                                        << "1010101";
        // An empty dial is ignored and the default number stays, while an unreadable comport gives
        // 0 and an unreadable time gives an invalid QTime instead of keeping the default.
        QTest::newRow("empty dial keeps the number")
            << QByteArray("<config dial=\"\" type=\"1\"/>") << "dial"
            << "555 555555";
        QTest::newRow("absent attributes keep their field")
            << QByteArray("<config type=\"2\"/>") << "comport"
            << "5";
        QTest::newRow("a number that is not one")
            << QByteArray("<config comport=\"COM7\"/>") << "comport"
            << "0";
        QTest::newRow("record") << QByteArray("<config record=\"1234\"/>") << "record"
                                << "1234";
        QTest::newRow("time") << QByteArray("<config time0=\"08:15:30\"/>") << "time0"
                              << "08:15:30";
        QTest::newRow("a time that is not one is invalid")
            << QByteArray("<config time1=\"8 o'clock\"/>") << "time1"
            << "invalid";
        // Only the lower-case config element counts, but it is found at any depth.
        QTest::newRow("names are case-sensitive") << QByteArray("<Config type=\"1\"/>") << "type"
                                                  << "3";
        QTest::newRow("config wherever it stands")
            << QByteArray("<a><b><config columns=\"12\"/></b></a>") << "columns"
            << "12";
        // What was read before the XML error stays, and a later config element overrides an
        // earlier one, so columns ends as 13.
        QTest::newRow("what was read before an error stays")
            << QByteArray("<a><config columns=\"12\"/><config columns=\"13\"/><oops></a>")
            << "columns"
            << "13";
        QTest::newRow("dial text") << QByteArray("<config dial=\"+44 1234 567890\"/>") << "dial"
                                   << "+44 1234 567890";
    }
    void reading() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        dialout_settings s;
        read_dialout_settings(xml, s);
        // time is picked before the chain so the last branch serves both time fields; any field
        // name not listed falls through to time1.
        const QTime time = field == QLatin1String("time0") ? s.time0 : s.time1;
        const QString got = field == QLatin1String("days")      ? days_text(s.days)
                            : field == QLatin1String("dial")    ? s.dial
                            : field == QLatin1String("comport") ? QString::number(s.comport)
                            : field == QLatin1String("record")  ? QString::number(s.record)
                            : field == QLatin1String("columns") ? QString::number(s.columns)
                            : field == QLatin1String("type")    ? QString::number(s.type)
                            : time.isValid() ? time.toString(QStringLiteral("hh:mm:ss"))
                                             : QStringLiteral("invalid");
        QCOMPARE(got, expected);
    }

    // Every field is set, with characters in dial that need escaping, written to a file in the
    // test home and read back from the same path.
    void written_file_reads_back() {
        test_home home;
        dialout_settings s;
        s.dial = QStringLiteral("0049 30 1234 & <5>");
        s.type = 2;
        s.days = {{false, true, false, false, false, true, true}};
        s.time0 = QTime(6, 5, 4);
        s.time1 = QTime(18, 0, 0);
        s.comport = 11;
        s.columns = 12;
        s.record = 4567;
        const QString path = home.file(QStringLiteral("Config/gsmdialout.xml"));
        // write_dialout_settings gives 0 on success and -1 when the file cannot be made.
        QCOMPARE(write_dialout_settings(path, s), 0);

        const QByteArray text = home.read(QStringLiteral("Config/gsmdialout.xml"));
        // Unlike config.xml, this file starts with an XML declaration for UTF-8 before its
        // DOCTYPE.
        QVERIFY2(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n"
                                 "<config "),
                 text.constData());
        // '&' and '<' are escaped in the dial attribute, while '>' is written as it stands.
        for (const char* attribute : {"type=\"2\"", "days=\"0100011\"", "time0=\"06:05:04\"",
                                      "time1=\"18:00:00\"", "comport=\"11\"", "columns=\"12\"",
                                      "record=\"4567\"", "dial=\"0049 30 1234 &amp; &lt;5>\""})
            QVERIFY2(text.contains(attribute), attribute);

        dialout_settings back;
        // Reading from a path gives true when the file was read; the QByteArray form used
        // elsewhere reads the text itself.
        QVERIFY(read_dialout_settings(path, back));
        QCOMPARE(back.dial, s.dial);
        QCOMPARE(back.type, s.type);
        QCOMPARE(days_text(back.days), QStringLiteral("0100011"));
        QCOMPARE(back.time0, s.time0);
        QCOMPARE(back.time1, s.time1);
        QCOMPARE(back.comport, s.comport);
        QCOMPARE(back.columns, s.columns);
        QCOMPARE(back.record, s.record);
    }

    // A byte that is not valid UTF-8 is read in the Windows code page, as the expected dial text
    // shows.
    void a_file_in_the_windows_code_page() {
        dialout_settings s;
        read_dialout_settings(QByteArray("<config dial=\"M\xfcller 0800\"/>"), s);
        QCOMPARE(s.dial, QStringLiteral("M\u00fcller 0800"));
    }

    // The folders on this path do not exist, so the file cannot be opened and the writer gives -1.
    void unwritable_file_gives_minus_one() {
        test_home home;
        QCOMPARE(write_dialout_settings(home.file(QStringLiteral("no/such/folder/x.xml")),
                                        dialout_settings()),
                 -1);
    }

    // A missing file gives false and leaves the settings as they were.
    void missing_file_keeps_the_defaults() {
        test_home home;
        dialout_settings s;
        QVERIFY(!read_dialout_settings(home.file(QStringLiteral("Config/gsmdialout.xml")), s));
        QCOMPARE(s.dial, QStringLiteral("555 555555"));
        QCOMPARE(s.record, 0);
    }
};

QTEST_MAIN(tst_dialout_settings)
#include "tst_dialout_settings.moc"
