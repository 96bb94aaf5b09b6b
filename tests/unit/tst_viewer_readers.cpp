// The viewer reads the recorder's core configuration (for the log file) and variable list (for
// names and units) line by line; here on files made by the recorder's own writers.

#include "chart_model.h"
#include "folders.h"
#include "parse_vars_cfg.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

namespace {

struct var_line {
    QString col, name, units, formula;
};

// The variable list written by the recorder's own writer.
void write_varlist(const QVector<var_line>& vars) {
    parse_vars_cfg::shared_table table;
    table.with([&](QVector<var_itm>& columns) {
        for (const var_line& v : vars) {
            var_itm item;
            item.col = v.col;
            item.name = v.name;
            item.units = v.units;
            item.formula = v.formula;
            columns.append(item);
        }
    });
    parse_vars_cfg writer(table);
    writer.path = folder_path(QStringLiteral("varlist.xml"), config_folder);
    QCOMPARE(writer.save(), 0);
}

} // namespace

class tst_viewer_readers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void read_config_finds_the_log_file_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("short_name");
        QTest::newRow("dated name") << "20231212_1020.csv"
                                    << "20231212_1020.csv";
        QTest::newRow("escaped characters") << "site A & B <2>.csv"
                                            << "site A & B <2>.csv";
        QTest::newRow("sub-folder") << "2023/north.txt"
                                    << "2023/north.txt";
        QTest::newRow("non-ASCII") << QString::fromUtf8("d\xc3\xa9p\xc3\xb4t.csv")
                                   << QString::fromUtf8("d\xc3\xa9p\xc3\xb4t.csv");
        // A one-character name does not count: the viewer keeps what it had.
        QTest::newRow("one character") << "x"
                                       << "";
    }
    void read_config_finds_the_log_file() {
        QFETCH(QString, name);
        QFETCH(QString, short_name);
        test_home home;
        variable_table variables;
        sdi12_core core{variables};
        core.set_log_file_name(name);
        QCOMPARE(core.write_core_config(), 0);

        chart_model m;
        m.read_config();
        QCOMPARE(m.log_name, short_name);
        QCOMPARE(m.log_path,
                 short_name.isEmpty() ? QString() : home.file(QStringLiteral("LOG/") + name));
    }

    void read_config_keeps_the_name_when_the_file_has_none() {
        test_home home;
        chart_model m;
        m.log_name = QStringLiteral("old.csv");
        m.read_config(); // no file at all
        QCOMPARE(m.log_name, QStringLiteral("old.csv"));
        home.write(QStringLiteral("Config/config.xml"),
                   "<main>\n <config Filename=\"\"/>\n</main>");
        m.read_config();
        QCOMPARE(m.log_name, QStringLiteral("old.csv"));
    }

    void varlist_gives_names_and_units() {
        test_home home;
        write_varlist({{"A", "Record", "no.", ""},
                       {"B", "Date", "Y/M/D", ""},
                       {"C", "Time", "h:m:s", ""},
                       {"D", "Level", "m", "D*2"},
                       {"AB", "Flow", "l/s", ""},
                       {"E", "Temp & more",
                        QString::fromUtf8("\xc2\xb0"
                                          "C"),
                        ""},
                       {"d", "lower", "case", ""},
                       {"SF", "beyond", "names", ""}});
        chart_model m;
        m.read_varlist();
        QCOMPARE(m.column_names[1], QStringLiteral("Record"));
        QCOMPARE(m.column_names[4], QStringLiteral("Level"));
        QCOMPARE(m.column_units[4], QStringLiteral("m"));
        QCOMPARE(m.column_names[28], QStringLiteral("Flow"));
        QCOMPARE(m.column_units[28], QStringLiteral("l/s"));
        // The recorder's escapes are decoded: names and units read as the user typed them.
        QCOMPARE(m.column_names[5], QStringLiteral("Temp & more"));
        QCOMPARE(m.column_units[5], QString::fromUtf8("\xc2\xb0"
                                                      "C"));
        QCOMPARE(m.column_names[36], QStringLiteral("lower")); // "d" is not column D
        QCOMPARE(m.column_names[500], QString()); // column numbers from 500 are ignored
        QCOMPARE(m.varlist_column, 0);            // the closing root line has no column
    }

    void names_of_columns_no_longer_listed_stay() {
        test_home home;
        write_varlist({{"D", "Level", "m", ""}, {"E", "Temp", "C", ""}});
        chart_model m;
        m.read_varlist();
        write_varlist({{"D", "Depth", "mm", ""}});
        m.read_varlist();
        QCOMPARE(m.column_names[4], QStringLiteral("Depth"));
        QCOMPARE(m.column_names[5], QStringLiteral("Temp"));
    }
};

QTEST_GUILESS_MAIN(tst_viewer_readers)
#include "tst_viewer_readers.moc"
