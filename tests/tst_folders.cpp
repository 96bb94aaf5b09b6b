/*
 * Checks the folder helpers against a test_home tree: where folder_path puts a name for each kind
 * number, the base folder when ORVA_HOME is unset, building the tree, copying bundled files
 * without replacing the user's, choosing a serial device path and the fixed file paths. Tests that
 * change ORVA_HOME themselves save it first and put it back at the end.
 */
#include "folders.h"
#include "test_home.h"

#include <QFileInfo>
#include <QtTest>

class tst_folders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paths_by_kind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("relative");
        QTest::newRow("config") << "config.xml" << 2 << "Config/config.xml";
        QTest::newRow("log") << "20231212_1020.csv" << 3 << "LOG/20231212_1020.csv";
        QTest::newRow("device") << "piezo.xml" << 1 << "Devices/piezo.xml";
        // Kinds 1, 2 and 3 map to Devices, Config and LOG. Kind 0 and an out-of-range kind such as
        // 7 both fall back to the base folder itself.
        QTest::newRow("kind 0 is the base") << "x.txt" << 0 << "x.txt";
        QTest::newRow("unknown kind is the base") << "x.txt" << 7 << "x.txt";
        // An empty name still keeps the trailing slash, so the result is the folder path itself.
        QTest::newRow("empty name gives the folder") << "" << 1 << "Devices/";
        QTest::newRow("sub-folders pass") << "a/b.xml" << 2 << "Config/a/b.xml";
    }
    void paths_by_kind() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, relative);
        test_home home;
        // Each row makes a new temporary home, so this passes only if folder_path reads ORVA_HOME
        // at each call.
        QCOMPARE(folder_path(name, kind), home.path() + QLatin1Char('/') + relative);
    }

    void base_defaults_to_home_folder() {
        const QByteArray saved = qgetenv("ORVA_HOME");
        qunsetenv("ORVA_HOME");
        // With ORVA_HOME unset, the base is ORVA50 under the user's home. It ends in a slash,
        // which is why later code appends sub-folder names directly.
        QCOMPARE(base_folder(), QDir::homePath() + QStringLiteral("/ORVA50/"));
        qputenv("ORVA_HOME", saved);
    }

    void tree_is_created_when_missing() {
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("ORVA_HOME");
        // The path lies two levels below an empty temporary folder, so ensure_folder_tree must
        // also create the folders in between.
        qputenv("ORVA_HOME", (dir.path() + QStringLiteral("/fresh/ORVA50")).toUtf8());
        QVERIFY(ensure_folder_tree());
        for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
            QVERIFY2(QFileInfo(base_folder() + QLatin1String(sub)).isDir(), sub);
        QVERIFY(ensure_folder_tree()); // a second start finds it in place
        qputenv("ORVA_HOME", saved);
    }

    void bundled_files_never_overwrite_the_users() {
        test_home home;
        QTemporaryDir bundle;
        for (const char* name : {"a.xml", "b.xml"}) {
            QFile f(bundle.path() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bundled");
        }
        home.write(QStringLiteral("Devices/a.xml"), "mine");
        // Both bundled files land in Devices, but a.xml is already there, so only b.xml is copied
        // and the count is 1. A second call finds both files present and returns 0.
        QCOMPARE(install_missing_files(bundle.path()), 1);
        QCOMPARE(home.read(QStringLiteral("Devices/a.xml")), QByteArray("mine"));
        QCOMPARE(home.read(QStringLiteral("Devices/b.xml")), QByteArray("bundled"));
        QCOMPARE(install_missing_files(bundle.path()), 0);
    }

    void serial_port_prefers_the_link_in_dev() {
        test_home home;
        // Without a link, port n maps to ttyS(n-1), so 3 gives ttyS2. Once dev/COM3 exists it wins
        // for port 3, and the link's target only has to exist.
        QCOMPARE(serial_device_path(3), QStringLiteral("/dev/ttyS2"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), home.file(QStringLiteral("dev/COM3"))));
        QCOMPARE(serial_device_path(3), home.file(QStringLiteral("dev/COM3")));
        QCOMPARE(serial_device_path(4), QStringLiteral("/dev/ttyS3"));
    }

    void fixed_files_live_under_the_base() {
        test_home home;
        QCOMPARE(current_values_path(), home.file(QStringLiteral("temp/orva_current.txt")));
        QCOMPARE(default_import_folder(), home.file(QStringLiteral("temp/attachments")));
        QCOMPARE(instance_lock_path(), home.file(QStringLiteral("ORVA_INSTANCE")));
        // The index is appended with no separator: 2 gives plotlock2.
        QCOMPARE(plot_lock_path(2), home.file(QStringLiteral("plotlock2")));
    }
};

QTEST_GUILESS_MAIN(tst_folders)
#include "tst_folders.moc"
