/*
 * Checks reading and writing of the variable list file Config/varlist.xml, in which each var
 * element carries the texts of one table column. Data rows apply XML to a fresh 255-column table
 * through the static parse_vars_cfg::apply and compare one column's texts. The other tests point a
 * parse_vars_cfg at a shared_table, save to a path inside a test_home, and read the result back as
 * raw text or through load. Together they pin how columns are addressed by letters, which columns
 * are fixed, how the file is laid out and escaped, and what happens when the file is missing or
 * cannot be written.
 */
#include "parse_vars_cfg.h"
#include "test_home.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// A path relative to the test home; home.file() turns it into the full path given to the parser.
const QString varlist_file = QStringLiteral("Config/varlist.xml");

// reset_var_table gives each column its letter and fills the fixed columns A to C, as the expected
// rows show: Record/no., Date/Y/M/D and Time/h:m:s.
QVector<var_itm> fresh_table(int n = 255) {
    QVector<var_itm> table;
    reset_var_table(table, n);
    return table;
}

// The texts the file carries for one column, in one comparable line.
QString row(const var_itm& v) {
    // Order: col, name, units, user1, formula, alarm0 to alarm3, so "D|old name|mm||||||" means
    // only name and units carry text.
    return QStringList{v.col,    v.name,   v.units,  v.user1, v.formula,
                       v.alarm0, v.alarm1, v.alarm2, v.alarm3}
        .join(QLatin1Char('|'));
}

// Attribute name -> value of one written line.
QMap<QString, QString> attributes_of(const QString& line) {
    QMap<QString, QString> out;
    // Captures each name="value" pair with the value exactly as written, so escapes such as &amp;
    // stay undecoded and can be compared as raw file text.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=\"([^\"]*)\""));
    auto it = pair.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        out.insert(m.captured(1), m.captured(2));
    }
    return out;
}

} // namespace

class tst_parse_vars_cfg : public QObject {
    Q_OBJECT

    // The table the file is read into and written from; every test function has its own.
    std::unique_ptr<parse_vars_cfg::shared_table> table;

private Q_SLOTS:
    void init() { table = std::make_unique<parse_vars_cfg::shared_table>(fresh_table()); }

    void reading_rules_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");
        // Column D after the setup in reading_rules, expected wherever the XML must not reach it.
        const QString untouched_d = QStringLiteral("D|old name|old units|u|=1|1|2|3|4");

        QTest::newRow("all attributes")
            << QByteArray("<config><var col=\"E\" name=\"Level\" units=\"m\" user1=\"x\" "
                          "formula=\"=D*2\" alarm0=\"1\" alarm1=\"9\" alarm2=\"2\" "
                          "alarm3=\"8\"/></config>")
            << 4 << QStringLiteral("E|Level|m|x|=D*2|1|9|2|8");
        // An empty or absent name keeps the old one, but every other attribute the element lacks
        // is set to empty, so the old units, formula and alarms are lost.
        QTest::newRow("empty name keeps the name, the rest is taken")
            << QByteArray("<config><var col=\"D\" name=\"\" units=\"mm\"/></config>") << 3
            << QStringLiteral("D|old name|mm||||||");
        // A lower-case letter still finds column 3, and col itself takes the text as written, "d".
        QTest::newRow("lower-case col") << QByteArray("<var col=\"d\" name=\"lower\"/>") << 3
                                        << QStringLiteral("d|lower|||||||");
        // Letters count in base 26 with A=1: BA is 2*26+1 = 53, which is index 52.
        QTest::newRow("two-letter col") << QByteArray("<var col=\"BA\" name=\"fifty-two\"/>") << 52
                                        << QStringLiteral("BA|fifty-two|||||||");
        // IU is 9*26+21 = 255, index 254, the last column of the 255-column table.
        QTest::newRow("last column") << QByteArray("<var col=\"IU\" name=\"last\"/>") << 254
                                     << QStringLiteral("IU|last|||||||");
        // Columns A to C keep their fixed texts whatever the file says, in either letter case.
        QTest::newRow("record column A is never changed")
            << QByteArray("<var col=\"A\" name=\"x\" units=\"y\"/>") << 0
            << QStringLiteral("A|Record|no.||||||");
        QTest::newRow("date column B is never changed")
            << QByteArray("<var col=\"b\" name=\"x\" units=\"y\"/>") << 1
            << QStringLiteral("B|Date|Y/M/D||||||");
        QTest::newRow("time column C is never changed")
            << QByteArray("<var col=\"C\" name=\"x\" formula=\"=1\"/>") << 2
            << QStringLiteral("C|Time|h:m:s||||||");
        // IV is 256 and NK is 14*26+11 = 375, both past index 254, so neither changes anything.
        QTest::newRow("col beyond the table is ignored")
            << QByteArray("<var col=\"IV\" name=\"x\"/><var col=\"NK\" name=\"y\"/>") << 3
            << untouched_d;
        // The col text is not trimmed, so a leading space counts as not beginning with a letter.
        QTest::newRow("col not beginning with a letter is ignored")
            << QByteArray("<var col=\"4\" name=\"x\"/><var col=\" D\" name=\"y\"/>") << 3
            << untouched_d;
        QTest::newRow("absent col is ignored")
            << QByteArray("<var name=\"x\"/>") << 3 << untouched_d;
        QTest::newRow("element names are case-sensitive")
            << QByteArray("<config><Var col=\"D\" name=\"x\"/><VAR col=\"D\"/></config>") << 3
            << untouched_d;
        // The second element has no name, so "one" stays, while its units replace the earlier
        // empty units.
        QTest::newRow("later element wins")
            << QByteArray("<c><var col=\"D\" name=\"one\"/><var col=\"D\" units=\"two\"/></c>") << 3
            << QStringLiteral("D|one|two||||||");
        // The mismatched </c> ends reading; the var that was read before it stays applied.
        QTest::newRow("malformed: applied up to the error")
            << QByteArray("<c><var col=\"D\" name=\"before\"/><x></c><var col=\"D\" "
                          "name=\"after\"/>")
            << 3 << QStringLiteral("D|before|||||||");
        // Entity references in attribute values come back as the plain characters.
        QTest::newRow("escapes read back")
            << QByteArray("<var col=\"D\" name=\"a &amp; b &lt;c&gt; &quot;d&quot;\"/>") << 3
            << QStringLiteral("D|a & b <c> \"d\"|||||||");
    }
    void reading_rules() {
        QFETCH(QByteArray, xml);
        QFETCH(int, column);
        QFETCH(QString, expected);
        // Every text of column D gets a value, so the expected row shows which attributes an
        // element overwrote or emptied.
        QVector<var_itm> table = fresh_table();
        var_itm& d = table[3];
        d.name = QStringLiteral("old name");
        d.units = QStringLiteral("old units");
        d.user1 = QStringLiteral("u");
        d.formula = QStringLiteral("=1");
        d.alarm0 = QStringLiteral("1");
        d.alarm1 = QStringLiteral("2");
        d.alarm2 = QStringLiteral("3");
        d.alarm3 = QStringLiteral("4");
        parse_vars_cfg::apply(xml, table);
        QCOMPARE(row(table.at(column)), expected);
        // Applying a file never changes the number of columns, even when cols lie beyond the
        // table.
        QCOMPARE(table.size(), 255);
    }

    void written_layout_is_one_var_per_line() {
        test_home home;
        table->with([](QVector<var_itm>& t) {
            t[3].name = QStringLiteral("Level");
            t[3].formula = QStringLiteral("=E*2");
            t[254].alarm3 = QStringLiteral("99");
        });
        parse_vars_cfg file(*table);
        file.path = home.file(varlist_file);
        // save() returns 0 when the file was written.
        QCOMPARE(file.save(), 0);

        const QStringList text =
            QString::fromUtf8(home.read(varlist_file)).split(QLatin1Char('\n'));
        QStringList lines = text;
        // The final newline leaves an empty last piece after the split.
        if (lines.last().isEmpty())
            lines.removeLast();
        // One var line per column, plus the DOCTYPE line and the opening and closing config lines.
        QCOMPARE(lines.size(), 255 + 3);
        QCOMPARE(lines.first(), QStringLiteral("<!DOCTYPE Config>"));
        QCOMPARE(lines.at(1), QStringLiteral("<config>"));
        QCOMPARE(lines.last(), QStringLiteral("</config>"));
        // QMap keys come out sorted, so this is the alphabetical list of all nine attributes; each
        // one is written even when empty.
        const QStringList names = {
            QStringLiteral("alarm0"), QStringLiteral("alarm1"), QStringLiteral("alarm2"),
            QStringLiteral("alarm3"), QStringLiteral("col"),    QStringLiteral("formula"),
            QStringLiteral("name"),   QStringLiteral("units"),  QStringLiteral("user1")};
        for (int i = 0; i < 255; ++i) {
            const QString& line = lines.at(i + 2);
            QVERIFY2(line.startsWith(QStringLiteral(" <var ")) &&
                         line.endsWith(QStringLiteral("/>")),
                     qPrintable(line));
            const auto a = attributes_of(line);
            QCOMPARE(a.keys(), names);
            QCOMPARE(a.value(QStringLiteral("col")), table->lock()->at(i).col);
        }
        QCOMPARE(attributes_of(lines.at(2)).value(QStringLiteral("name")),
                 QStringLiteral("Record"));
        QCOMPARE(attributes_of(lines.at(5)).value(QStringLiteral("formula")),
                 QStringLiteral("=E*2"));
        QCOMPARE(attributes_of(lines.at(256)).value(QStringLiteral("alarm3")),
                 QStringLiteral("99"));
    }

    void special_characters_are_escaped_and_read_back() {
        test_home home;
        const QString name = QStringLiteral("A & B <x> \"q\" 'a'");
        table->with([&](QVector<var_itm>& t) {
            t[3].name = name;
            t[4].formula = QStringLiteral("=D>1");
        });
        parse_vars_cfg file(*table);
        file.path = home.file(varlist_file);
        QCOMPARE(file.save(), 0);
        const QByteArray text = home.read(varlist_file);
        // What the viewer sees between the quotes.
        QVERIFY(text.contains("name=\"A &amp; B &lt;x&gt; &quot;q&quot; 'a'\""));
        // A '>' inside a formula is escaped as well, while the single quotes above are written
        // unescaped.
        QVERIFY(text.contains("formula=\"=D&gt;1\""));

        table->assign(fresh_table()); // as a recorder that starts again
        file.load();
        QCOMPARE(table->lock()->at(3).name, name);
        QCOMPARE(table->lock()->at(4).formula, QStringLiteral("=D>1"));
    }

    // Columns 3 upward get distinct texts in each field; A to C are fixed and are checked against
    // their defaults.
    void round_trip_keeps_every_column() {
        test_home home;
        table->with([](QVector<var_itm>& t) {
            for (int i = 3; i < t.size(); ++i) {
                t[i].name = QStringLiteral("n%1").arg(i);
                t[i].units = QStringLiteral("u%1").arg(i);
                t[i].user1 = QStringLiteral("x%1").arg(i);
                t[i].formula = QStringLiteral("=%1").arg(i);
                t[i].alarm0 = QString::number(i + 1);
                t[i].alarm3 = QString::number(i + 4);
            }
        });
        // The copy is taken before saving, so the comparison does not depend on anything save or
        // load does to the table.
        const QVector<var_itm> written = table->copy();
        parse_vars_cfg file(*table);
        file.path = home.file(varlist_file);
        QCOMPARE(file.save(), 0);
        table->assign(fresh_table()); // as a recorder that starts again
        // load() returns 0 when the file was read back successfully.
        QCOMPARE(file.load(), 0);
        const QVector<var_itm> read = table->copy();
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(row(read.at(i)), row(written.at(i)));
    }

    void missing_file_changes_nothing() {
        test_home home;
        table->with([](QVector<var_itm>& t) { t[3].name = QStringLiteral("kept"); });
        parse_vars_cfg file(*table);
        file.path = home.file(varlist_file);
        // A missing file still makes load() return 0 and leaves the table as it was.
        QCOMPARE(file.load(), 0);
        QCOMPARE(table->lock()->at(3).name, QStringLiteral("kept"));
    }

    void save_reports_a_file_it_cannot_write() {
        test_home home;
        parse_vars_cfg file(*table);
        file.path = home.file(QStringLiteral("no such folder/varlist.xml"));
        // save() reports an unwritable path with -1, and no file is left behind.
        QCOMPARE(file.save(), -1);
        QVERIFY(!QFileInfo::exists(file.path));
    }

    void works_on_the_table_it_is_given() {
        test_home home;
        // A separate 10-column table, used to show that the parser reads and writes only the table
        // it was constructed with.
        parse_vars_cfg::shared_table own{fresh_table(10)};
        home.write(varlist_file, "<var col=\"E\" name=\"own\"/><var col=\"M\" name=\"far\"/>");
        parse_vars_cfg file(own);
        file.path = home.file(varlist_file);
        file.load();
        // Column E (index 4) lands in the parser's own table; M is index 12, beyond 10 columns,
        // and is dropped.
        QCOMPARE(own.lock()->at(4).name, QStringLiteral("own"));
        QCOMPARE(table->lock()->at(4).name, QString());
        QCOMPARE(file.save(), 0);
        // The written file has one var per column of the given table, so 10 lines instead of 255.
        QCOMPARE(home.read(varlist_file).count("<var "), 10);
    }
};

QTEST_GUILESS_MAIN(tst_parse_vars_cfg)
#include "tst_parse_vars_cfg.moc"
