/*
 * Tests how lcd_settings are written to and read from an LCD config XML file. The tests cover a
 * full round trip, the exact element order the writer produces, and per-attribute reading rules,
 * including what a malformed file leaves applied. They also cover what happens to link slots
 * beyond or short of the lcd elements present, and the results for missing and unwritable files.
 * summary() flattens a settings value into one line, so that each table row states every
 * expectation in one string. Each test works in its own test_home.
 */
#include "lcd_settings.h"
#include "test_home.h"

#include <QDomDocument>
#include <QtTest>

namespace {

// One line per setting group, so a table row says everything it expects in one text.
QString summary(const lcd_settings& s) {
    // Trailing zero links are dropped, so a settings value without links ends in "links ". Zeros
    // before the last non-zero link stay, as in "4,7,0,9".
    int last = lcd_slot_count;
    while (last > 0 && s.links[size_t(last - 1)] == 0)
        --last;
    QStringList links;
    for (int i = 0; i < last; ++i)
        links << QString::number(s.links[size_t(i)]);
    // The five-argument arg fills %5 to %9 in one pass: four colour names, then the number text.
    // The later single calls fill %10, %11 and %12. QColor::name() gives lower-case #rrggbb.
    return QStringLiteral("geometry %1,%2,%3,%4; colours %5 %6 %7 %8; config %9 %10 %11; links %12")
        .arg(s.x)
        .arg(s.y)
        .arg(s.w)
        .arg(s.h)
        .arg(s.bg_colour.name(), s.ti_colour.name(), s.un_colour.name(), s.lcd_colour.name(),
             s.number)
        .arg(int(s.show_titles))
        .arg(int(s.show_units))
        .arg(links.join(QLatin1Char(',')));
}

// The summary of a default-constructed lcd_settings: geometry 100,100,500,500, the four default
// colours, number "0", titles and units shown, and no links.
const char* const defaults = "geometry 100,100,500,500; colours #dcdcff #000000 #000000 #ff0000; "
                             "config 0 1 1; links ";

// Builds count lcd elements whose index attributes run upward from first_index, one per line.
QByteArray lcd_elements(int count, int first_index) {
    QByteArray xml;
    for (int k = 0; k < count; ++k)
        xml += " <lcd index=\"" + QByteArray::number(first_index + k) + "\"/>\n";
    return xml;
}

} // namespace

class tst_lcd_settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every field differs from its default. Links run from 200 downward, and none is zero, so
    // summary lists every slot and the comparison covers all of them.
    void round_trip() {
        test_home home;
        lcd_settings written;
        written.x = 12;
        written.y = -3;
        written.w = 640;
        written.h = 480;
        written.bg_colour = QColor(1, 2, 3);
        written.ti_colour = QColor(170, 187, 204);
        written.un_colour = QColor(255, 255, 255);
        written.lcd_colour = QColor(0, 128, 0);
        written.number = QStringLiteral("132");
        written.show_titles = false;
        written.show_units = true;
        for (int i = 0; i < lcd_slot_count; ++i)
            written.links[size_t(i)] = 200 - i;
        const QString path = home.file("Config/lcd2.xml");
        QCOMPARE(write_lcd_settings(path, written), 0);

        lcd_settings read;
        QVERIFY(read_lcd_settings(path, read));
        QCOMPARE(summary(read), summary(written));
    }

    // The writer emits the XML declaration, the Config doctype and a main root. Inside come
    // layout, colours and config, followed by exactly lcd_slot_count lcd elements. Fields left at
    // their defaults are still written, for example bg #dcdcff and number "0".
    void written_document() {
        test_home home;
        lcd_settings s;
        s.ti_colour = QColor(0xab, 0xcd, 0xef);
        s.show_units = false;
        const QString path = home.file("Config/lcd1.xml");
        QCOMPARE(write_lcd_settings(path, s), 0);

        const QByteArray text = home.read("Config/lcd1.xml");
        QVERIFY(text.startsWith(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n<main>\n <layout "));
        QDomDocument document;
        QVERIFY(document.setContent(text));
        QCOMPARE(document.doctype().name(), QStringLiteral("Config"));
        QStringList order;
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            order << e.tagName();
        QStringList expected{"layout", "colours", "config"};
        for (int i = 0; i < lcd_slot_count; ++i)
            expected << QStringLiteral("lcd");
        QCOMPARE(order, expected);
        const QDomElement colours = document.documentElement().firstChildElement("colours");
        QCOMPARE(colours.attribute("ti"), QStringLiteral("#abcdef"));
        QCOMPARE(colours.attribute("bg"), QStringLiteral("#dcdcff"));
        const QDomElement config = document.documentElement().firstChildElement("config");
        QCOMPARE(config.attribute("show_titles"), QStringLiteral("1"));
        QCOMPARE(config.attribute("show_units"), QStringLiteral("0"));
        QCOMPARE(config.attribute("number"), QStringLiteral("0"));
    }

    // A missing element keeps its defaults. A present element sets any missing or unreadable
    // attribute to 0, so an empty config gives number 0 and both flags off. Each colour is read on
    // its own, and an unknown or empty name keeps the old colour. Any non-zero integer counts as
    // true for a flag. The number keeps its text, such as "0x44". lcd elements fill slots in
    // document order at any depth, and one without an index gives 0. A malformed file keeps what
    // was read before the error, but the lcd after the bad closing tag is lost.
    void reading_rules_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty document keeps the defaults")
            << QByteArray("<!DOCTYPE Config><main/>") << QString(defaults);
        QTest::newRow("no colours: the default colours stay")
            << QByteArray("<main><layout x=\"1\" y=\"2\" w=\"3\" h=\"4\"/>"
                          "<config number=\"68\" show_titles=\"1\" show_units=\"0\"/></main>")
            << "geometry 1,2,3,4; colours #dcdcff #000000 #000000 #ff0000; config 68 1 0; links ";
        QTest::newRow("attribute order does not matter")
            << QByteArray("<main><layout h=\"4\" w=\"3\" y=\"2\" x=\"1\"/></main>")
            << "geometry 1,2,3,4; colours #dcdcff #000000 #000000 #ff0000; config 0 1 1; links ";
        QTest::newRow("present layout, missing attribute: 0")
            << QByteArray("<main><layout x=\"5\" y=\"6\" w=\"7\"/></main>")
            << "geometry 5,6,7,0; colours #dcdcff #000000 #000000 #ff0000; config 0 1 1; links ";
        QTest::newRow("unreadable number: 0")
            << QByteArray("<main><layout x=\"abc\" y=\"6\" w=\"7\" h=\"8\"/></main>")
            << "geometry 0,6,7,8; colours #dcdcff #000000 #000000 #ff0000; config 0 1 1; links ";
        QTest::newRow("colours: any name Qt knows, each on its own")
            << QByteArray("<main><colours bg=\"red\" ti=\"#00FF00\" un=\"navy\"/></main>")
            << "geometry 100,100,500,500; colours #ff0000 #00ff00 #000080 #ff0000; config 0 1 "
               "1; links ";
        QTest::newRow("a name Qt does not know keeps the colour")
            << QByteArray("<main><colours bg=\"nosuchcolour\" lcd=\"\"/></main>")
            << QString(defaults);
        QTest::newRow("present config without attributes: 0")
            << QByteArray("<main><config/></main>")
            << "geometry 100,100,500,500; colours #dcdcff #000000 #000000 #ff0000; config 0 0 "
               "0; links ";
        QTest::newRow("flags: any integer but 0 is true; the code stays text")
            << QByteArray(
                   "<main><config number=\"0x44\" show_titles=\"5\" show_units=\"-1\"/></main>")
            << "geometry 100,100,500,500; colours #dcdcff #000000 #000000 #ff0000; config 0x44 "
               "1 1; links ";
        QTest::newRow("names are case-sensitive")
            << QByteArray("<main><Layout x=\"1\"/><LCD index=\"4\"/><Config number=\"17\"/></main>")
            << QString(defaults);
        QTest::newRow("lcd elements fill the slots in order, anywhere")
            << QByteArray("<main><lcd index=\"4\"/><x><lcd index=\"7\"/></x><lcd/>"
                          "<lcd index=\"9\"/></main>")
            << QString(defaults) + "4,7,0,9";
        QTest::newRow("malformed: applied up to the error")
            << QByteArray("<main><lcd index=\"4\"/><layout x=\"1\" y=\"2\" w=\"3\" h=\"4\"></main>"
                          "<lcd index=\"9\"/>")
            << "geometry 1,2,3,4; colours #dcdcff #000000 #000000 #ff0000; config 0 1 1; links 4";
    }
    void reading_rules() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        test_home home;
        home.write("Config/lcd1.xml", xml);
        lcd_settings s;
        // The return value is not checked, because rows such as the malformed one are judged only
        // by what the settings hold afterwards.
        read_lcd_settings(home.file("Config/lcd1.xml"), s);
        QCOMPARE(summary(s), expected);
    }

    void lcd_elements_beyond_the_last_slot_are_ignored() {
        test_home home;
        // There are two more elements than slots. The first lcd_slot_count elements fill the slots
        // in order, and the extra two are dropped, so the last slot holds 100 + lcd_slot_count −
        // 1.
        home.write("Config/lcd1.xml",
                   "<main>\n" + lcd_elements(lcd_slot_count + 2, 100) + "</main>\n");
        lcd_settings s;
        QVERIFY(read_lcd_settings(home.file("Config/lcd1.xml"), s));
        QCOMPARE(s.links.front(), 100);
        QCOMPARE(s.links.back(), 100 + lcd_slot_count - 1);
    }

    // Files that hold 16 lcd elements (one per panel of the 16-panel layouts) stay readable:
    // the slots they do not mention keep their links.
    void sixteen_lcd_elements_leave_the_other_slots() {
        test_home home;
        home.write("Config/lcd1.xml", "<main>\n" + lcd_elements(16, 10) + "</main>\n");
        lcd_settings s;
        // Filling with 99 makes untouched slots visible. Indexes 10 to 25 land in slots 0 to 15,
        // while slots 16 and 31 keep 99.
        s.links.fill(99);
        QVERIFY(read_lcd_settings(home.file("Config/lcd1.xml"), s));
        QCOMPARE(s.links[0], 10);
        QCOMPARE(s.links[15], 25);
        QCOMPARE(s.links[16], 99);
        QCOMPARE(s.links[31], 99);
    }

    void missing_file_changes_nothing() {
        test_home home;
        lcd_settings s;
        s.number = QStringLiteral("68");
        // Reading a missing file returns false and leaves the passed value untouched, including
        // the number "68" set beforehand.
        QVERIFY(!read_lcd_settings(home.file("Config/none.xml"), s));
        QCOMPARE(summary(s), QStringLiteral("geometry 100,100,500,500; colours #dcdcff #000000 "
                                            "#000000 #ff0000; config 68 1 1; links "));
    }

    void unwritable_file_gives_minus_one() {
        test_home home;
        // The folder does not exist, so writing fails and returns -1.
        QCOMPARE(write_lcd_settings(home.file("no/such/folder/lcd1.xml"), lcd_settings()), -1);
    }
};

QTEST_GUILESS_MAIN(tst_lcd_settings)
#include "tst_lcd_settings.moc"
