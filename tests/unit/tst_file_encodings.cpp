// Files in both encodings they exist in: UTF-8 (this program's writers) and the Windows-1252
// code page (older writers and editors on Windows). Every reader - config.xml, varlist.xml,
// description files, devassoc.xml, settings stores, LCD settings, and the viewer's line readers -
// takes each file whole, the elements after a non-ASCII byte included. The fixtures under
// fixtures/encodings hold the same text in both encodings.

#include "assoc_file.h"
#include "chart_model.h"
#include "file_text.h"
#include "folders.h"
#include "lcd_settings.h"
#include "parse_dev_cfg.h"
#include "parse_vars_cfg.h"
#include "sdi12_core.h"
#include "settings_store.h"
#include "test_home.h"
#include "variable_table.h"
#include "xml_files.h"

#include <QtTest>

namespace {

QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(ORVA_SOURCE_DIR "/tests/fixtures/encodings/") + name);
    // A fixture that cannot be opened comes back empty, so a missing file fails the checks that
    // follow instead of stopping the run.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both encodings of every fixture.
void add_encodings() {
    // Each _data slot calling this runs its test twice, and the test builds the fixture name from
    // a base name plus the row's suffix, so both files must exist for every base name.
    QTest::addColumn<QString>("suffix");
    QTest::newRow("UTF-8") << QStringLiteral(".utf8.xml");
    QTest::newRow("Windows-1252") << QStringLiteral(".cp1252.xml");
}

// The expected text after decoding, whichever encoding the bytes came in.
const QString degrees_c = QStringLiteral("\u00b0C");

} // namespace

class tst_file_encodings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_fixtures_differ_as_they_should() {
        // Guards the fixtures themselves: the code-page file holds the single byte 0xB0.
        QVERIFY(fixture(QStringLiteral("varlist.cp1252.xml"))
                    .contains("units=\"\xb0"
                              "C\""));
        // Were either fixture re-saved in the other encoding, every two-row test below would read
        // the same bytes twice and still pass; this check rules that out.
        QVERIFY(fixture(QStringLiteral("varlist.utf8.xml"))
                    .contains("units=\"\xc2\xb0"
                              "C\""));
    }

    // The rows show what decode_file_text yields for a whole file's bytes: byte-order marks are
    // obeyed and dropped, a declared Windows-1252 or ISO-8859-1 is obeyed, and a declared UTF-8 or
    // unknown name over bytes that are not valid UTF-8 reads as the code page.
    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("<a x=\"1\"/>") << QStringLiteral("<a x=\"1\"/>");
        QTest::newRow("UTF-8") << QByteArray("\xc2\xb0"
                                             "C")
                               << degrees_c;
        QTest::newRow("Windows-1252") << QByteArray("\xb0"
                                                    "C")
                                      << degrees_c;
        QTest::newRow("Windows-1252 beyond Latin-1")
            << QByteArray("\x80 \x96") << QStringLiteral("\u20ac \u2013");
        QTest::newRow("a UTF-8 sequence cut at the end")
            << QByteArray("ab\xc3") << QStringLiteral("ab\u00c3");
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xef\xbb\xbf<a>\xc2\xb0") << QStringLiteral("<a>\u00b0");
        QTest::newRow("UTF-16 byte-order mark")
            << QByteArray("\xff\xfe<\0a\0>\0\xb0\0", 10) << QStringLiteral("<a>\u00b0");
        QTest::newRow("declared Windows-1252")
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xb0</a>")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\u00b0</a>");
        // The declaration is taken at its word even where the bytes would pass for UTF-8.
        QTest::newRow("declared Windows-1252, bytes that pass for UTF-8")
            << QByteArray("<?xml version='1.0' encoding='Windows-1252'?><a>\xc2\xb0</a>")
            << QStringLiteral("<?xml version='1.0' encoding='Windows-1252'?><a>\u00c2\u00b0</a>");
        QTest::newRow("declared ISO-8859-1 reads as its Windows superset")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\x80</a>")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u20ac</a>");
        QTest::newRow("declared UTF-8 that isn't")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xb0</a>")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\u00b0</a>");
        // An unknown name is not an error: the bytes fall back to the code page and the
        // declaration stays in the text.
        QTest::newRow("declared encoding unknown")
            << QByteArray("<?xml version=\"1.0\" encoding=\"no-such\"?><a>\xb0</a>")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"no-such\"?><a>\u00b0</a>");
    }
    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decode_file_text(bytes), text);
    }

    void a_declared_encoding_does_not_trouble_the_reader_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("Windows-1252")
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<m><e v=\"\xb0"
                          "C\"/></m>");
        QTest::newRow("UTF-8") << QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<m><e v=\"\xc2\xb0"
            "C\"/></m>");
        // A byte-order mark before the declaration must not count as text ahead of it.
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\"?>\n<m><e v=\"\xc2\xb0"
                          "C\"/></m>");
    }
    void a_declared_encoding_does_not_trouble_the_reader() {
        QFETCH(QByteArray, xml);
        QStringList values;
        // The callback runs for each start element; only e carries the checked value, so each row
        // must give back exactly one degree value.
        const bool whole =
            read_start_elements(xml, [&](const QString& name, const QXmlStreamAttributes& a) {
                if (name == QLatin1String("e"))
                    values << attribute(a, "v");
            });
        QVERIFY(whole);
        QCOMPARE(values, QStringList{degrees_c});
    }

    void an_error_keeps_what_came_before() {
        // A code-page byte, then a file cut short in the middle of an element.
        const QByteArray xml = "<config>\n <var col=\"D\" units=\"\xb0"
                               "C\"/>\n"
                               " <var col=\"E\" units=\"m\"/>\n <var col=\"F\" uni";
        QVector<var_itm> table;
        reset_var_table(table, default_column_count);
        // apply returns false for the file cut short, yet the elements read before the cut keep
        // their values: col D lands in slot 3 and E in slot 4.
        QVERIFY(!parse_vars_cfg::apply(xml, table));
        QCOMPARE(table.at(3).units, degrees_c);
        QCOMPARE(table.at(4).units, QStringLiteral("m"));
    }

    void variable_list_loads_whole_data() { add_encodings(); }
    void variable_list_loads_whole() {
        QFETCH(QString, suffix);
        test_home home;
        home.write(QStringLiteral("Config/varlist.xml"),
                   fixture(QStringLiteral("varlist") + suffix));
        QVector<var_itm> columns;
        reset_var_table(columns, default_column_count);
        parse_vars_cfg::shared_table table{columns};
        parse_vars_cfg reader(table);
        // The reader is pointed at the copy just written into the Config folder; load returns 0
        // when it succeeds.
        reader.path = folder_path(QStringLiteral("varlist.xml"), config_folder);
        QCOMPARE(reader.load(), 0);
        const QVector<var_itm> t = table.copy();
        QCOMPARE(t.at(3).units, degrees_c);
        QCOMPARE(t.at(3).alarm1, QStringLiteral("30"));
        QCOMPARE(t.at(4).name, QStringLiteral("D\u00e9bit"));
        QCOMPARE(t.at(4).units, QStringLiteral("m\u00b3/s"));
        QCOMPARE(t.at(5).name, QStringLiteral("Head")); // the last element, after every byte
        QCOMPARE(t.at(5).formula, QStringLiteral("E*2"));
        QCOMPARE(t.at(5).user1, QStringLiteral("\u00b10.5 m"));

        // Written back, the file is UTF-8 and reads the same.
        QCOMPARE(reader.save(), 0);
        const QByteArray written = home.read(QStringLiteral("Config/varlist.xml"));
        QVERIFY(written.startsWith("<!DOCTYPE Config>\n"));
        QVERIFY(written.contains("units=\"\xc2\xb0"
                                 "C\""));
    }

    void description_loads_whole_data() { add_encodings(); }
    void description_loads_whole() {
        QFETCH(QString, suffix);
        test_home home;
        home.write(QStringLiteral("Devices/thermistor.xml"),
                   fixture(QStringLiteral("description") + suffix));
        idev device;
        device.addr = QStringLiteral("0");
        device.cfg_file = QStringLiteral("thermistor.xml");
        // load_description reads the slot's cfg_file from the Devices folder, where the fixture
        // was written, filling description, cells, options, logs and waittime.
        parse_dev_cfg().load_description(device);
        QCOMPARE(device.description, QStringLiteral("Thermistor 0\u201350 \u00b0C"));
        QCOMPARE(device.cells, 2);
        QCOMPARE(device.options.size(), 2);
        QCOMPARE(device.options.at(0).description, QStringLiteral("Offset (\u00b0C)"));
        QCOMPARE(device.options.at(1).vals, (QStringList{degrees_c, QStringLiteral("\u00b0F")}));
        QCOMPARE(device.options.at(1).default_value, degrees_c);
        QCOMPARE(device.logs.size(), 3);
        QCOMPARE(device.logs.at(0).title, QStringLiteral("Temp\u00e9rature"));
        QCOMPARE(device.logs.at(2).title, QStringLiteral("Tension"));
        QCOMPARE(device.waittime, 400); // the last element
    }

    void association_file_loads_whole_data() { add_encodings(); }
    void association_file_loads_whole() {
        QFETCH(QString, suffix);
        test_home home;
        home.write(QStringLiteral("Devices/devassoc.xml"),
                   fixture(QStringLiteral("devassoc") + suffix));
        // read_assoc_file reads Devices/devassoc.xml, the path assoc_file_path gives under the
        // base, and all three entries must come back, the third after both non-ASCII names.
        const QVector<assoc_entry> entries = read_assoc_file(assoc_file_path());
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).name, QStringLiteral("Sonde de temp\u00e9rature (\u00b0C)"));
        QCOMPARE(entries.at(1).name, QStringLiteral("Pi\u00e9zom\u00e8tre \u00e0 corde vibrante"));
        QCOMPARE(entries.at(2).file, QStringLiteral("generic_1value.xml"));
    }

    void core_configuration_loads_whole_data() { add_encodings(); }
    void core_configuration_loads_whole() {
        QFETCH(QString, suffix);
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), fixture(QStringLiteral("config") + suffix));
        variable_table variables;
        sdi12_core core{variables};
        // read_core_config reads Config/config.xml from the base, and the log file name must keep
        // its non-ASCII letters.
        core.read_core_config();
        QCOMPARE(core.log_file_name(), QStringLiteral("relev\u00e9s_\u00e9t\u00e9.csv"));
        QCOMPARE(core.ScanPause.load(), 250);
        // The device is returned out of the locked call and compared after it.
        const idev last = core.devices.with(
            [](const sdi12_core::device_model& d) { return unshared(d.list.at(2)); });
        QCOMPARE(last.cfg_file, QStringLiteral("orva_vwp200.xml"));
        QCOMPARE(last.start_col, 5);
    }

    void the_viewer_reads_both_data() { add_encodings(); }
    void the_viewer_reads_both() {
        QFETCH(QString, suffix);
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), fixture(QStringLiteral("config") + suffix));
        home.write(QStringLiteral("Config/varlist.xml"),
                   fixture(QStringLiteral("varlist") + suffix));
        chart_model model;
        model.read_config();
        model.read_varlist();
        QCOMPARE(model.log_name, QStringLiteral("relev\u00e9s_\u00e9t\u00e9.csv"));
        // The viewer's column arrays run one place ahead of the variable table: its 4 is table
        // slot 3, 5 is slot 4 and 6 is slot 5.
        QCOMPARE(model.column_units[4], degrees_c);
        QCOMPARE(model.column_names[5], QStringLiteral("D\u00e9bit"));
        QCOMPARE(model.column_units[5], QStringLiteral("m\u00b3/s"));
        QCOMPARE(model.column_names[6], QStringLiteral("Head"));
    }

    void settings_stores_read_both_data() { add_encodings(); }
    void settings_stores_read_both() {
        QFETCH(QString, suffix);
        // Both encodings are built here rather than read from fixtures: toLatin1 gives the
        // code-page bytes because é and ô, the only non-ASCII letters used, have the same byte in
        // Latin-1 and Windows-1252.
        const bool code_page = suffix.contains(QLatin1String("1252"));
        auto encoded = [&](const QString& text) {
            return code_page ? QByteArray(text.toLatin1()) : text.toUtf8();
        };
        test_home home;
        // Neither file carries an XML declaration, so only the bytes tell the two encodings apart.
        home.write(QStringLiteral("Config/fileio.xml"),
                   encoded(QStringLiteral(
                       "<!DOCTYPE Config>\n<main>\n"
                       " <config name=\"folder\" type=\"string\" value=\"d\u00e9p\u00f4t\"/>\n"
                       " <config name=\"mask\" type=\"string\" value=\"*.csv\"/>\n"
                       "</main>\n")));
        settings_store store;
        store.set_file(home.file(QStringLiteral("Config/fileio.xml")));
        store.load();
        QCOMPARE(store.get(QStringLiteral("folder")), QStringLiteral("d\u00e9p\u00f4t"));
        QCOMPARE(store.get(QStringLiteral("mask")), QStringLiteral("*.csv"));

        home.write(
            QStringLiteral("Config/lcd2.xml"),
            encoded(QStringLiteral("<!DOCTYPE Config>\n<!-- R\u00e9glages -->\n<main>\n"
                                   " <config number=\"34\" show_titles=\"1\" show_units=\"0\"/>\n"
                                   " <lcd index=\"7\"/>\n</main>\n")));
        lcd_settings settings;
        QVERIFY(read_lcd_settings(home.file(QStringLiteral("Config/lcd2.xml")), settings));
        QCOMPARE(settings.number, QStringLiteral("34"));
        // The lcd element's index 7 arrives as links[0].
        QCOMPARE(settings.links[0], 7);
    }

    void writers_declare_utf8_where_no_other_program_reads_the_file() {
        test_home home;
        settings_store store;
        store.set_file(home.file(QStringLiteral("Config/fileio.xml")));
        store.set(QStringLiteral("folder"), QStringLiteral("d\u00e9p\u00f4t"));
        QCOMPARE(store.save(), 0);
        const QByteArray text = home.read(QStringLiteral("Config/fileio.xml"));
        // The file text is printed if the header check fails.
        QVERIFY2(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n"),
                 text.constData());
        // é and ô appear in their two-byte UTF-8 forms.
        QVERIFY(text.contains("d\xc3\xa9p\xc3\xb4t"));
        // A second store reads the same file back to the same value.
        settings_store again;
        again.set_file(store.file_name);
        again.load();
        QCOMPARE(again.get(QStringLiteral("folder")), QStringLiteral("d\u00e9p\u00f4t"));

        // write_lcd_settings with default settings returns 0 and writes the same declared header.
        QCOMPARE(write_lcd_settings(home.file(QStringLiteral("Config/lcd1.xml")), lcd_settings()),
                 0);
        QVERIFY(home.read(QStringLiteral("Config/lcd1.xml"))
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n"));

        // The core configuration and the variable list stay without one: the viewer and other
        // programs read them line by line from the document type on.
        variable_table variables;
        sdi12_core core{variables};
        // write_core_config returns 0, and its file begins with the document type with nothing
        // before it.
        QCOMPARE(core.write_core_config(), 0);
        QVERIFY(
            home.read(QStringLiteral("Config/config.xml")).startsWith("<!DOCTYPE CoreConfig>\n"));
    }
};

QTEST_MAIN(tst_file_encodings)
#include "tst_file_encodings.moc"
