/*
 * Checks settings_store, which maps names to string values, keeps the names in first-set order in
 * names, with their values in values, and writes them to and reads them from an XML file of config
 * elements. Each file-based test gets a scratch folder from test_home, and set_file must be called
 * before save or load. save returns 0 or -1, and load rebuilds names and values from the file.
 */
#include "settings_store.h"
#include "test_home.h"

#include <QtTest>

class tst_settings_store : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Setting an existing name replaces its value in place: "folder" keeps its first position and
    // is not listed twice.
    void get_and_set() {
        settings_store store;
        // A name never set yields a null QString, not an error.
        QCOMPARE(store.get(QStringLiteral("missing")), QString());
        store.set(QStringLiteral("folder"), QStringLiteral("/in"));
        store.set(QStringLiteral("interval"), QStringLiteral("10"));
        store.set(QStringLiteral("folder"), QStringLiteral("/other"));
        QCOMPARE(store.names, QStringList({"folder", "interval"}));
        QCOMPARE(store.get(QStringLiteral("folder")), QStringLiteral("/other"));
        QCOMPARE(store.get(QStringLiteral("Folder")), QString()); // names are case-sensitive
    }

    // Covers values that need XML escaping and an empty value, and checks that both come back
    // identical after a save and a reload.
    void save_and_load_round_trip() {
        test_home home;
        settings_store store;
        store.set_file(home.file(QStringLiteral("Config/fileio.xml")));
        store.set(QStringLiteral("a"), QStringLiteral("1 & <2>"));
        store.set(QStringLiteral("b"), QString());
        store.set(QStringLiteral("new"), QStringLiteral("last"));
        QCOMPARE(store.save(), 0);

        const QByteArray text = home.read(QStringLiteral("Config/fileio.xml"));
        QVERIFY(text.startsWith(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config>\n<main>\n <config "));
        QVERIFY(text.contains("type=\"string\""));
        // The last name set is written last, so the file follows the order in names.
        QVERIFY(text.lastIndexOf("name=\"new\"") > text.indexOf("name=\"b\""));

        settings_store loaded;
        loaded.set_file(store.file_name);
        loaded.load();
        QCOMPARE(loaded.names, store.names);
        QCOMPARE(loaded.values, store.values);
    }

    // Only elements spelled exactly "config" are read, however deeply they are nested. The type
    // attribute does not matter, and "Config" with a capital is skipped.
    void load_ignores_type_and_other_elements() {
        test_home home;
        home.write(
            QStringLiteral("Config/s.xml"),
            "<main><config name=\"x\" type=\"int\" value=\"5\"/><Config name=\"y\" value=\"1\"/>"
            "<other><config name=\"z\" value=\"deep\"/></other></main>");
        settings_store store;
        store.set_file(home.file(QStringLiteral("Config/s.xml")));
        store.load();
        QCOMPARE(store.names, QStringList({"x", "z"}));
        QCOMPARE(store.get(QStringLiteral("z")), QStringLiteral("deep"));
    }

    // save returns -1 when the file cannot be opened for writing, here because its folder is
    // absent.
    void unwritable_file_reports_minus_one() {
        settings_store store;
        store.set_file(QStringLiteral("/nonexistent-folder/x.xml"));
        store.set(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(store.save(), -1);
    }
};

QTEST_GUILESS_MAIN(tst_settings_store)
#include "tst_settings_store.moc"
