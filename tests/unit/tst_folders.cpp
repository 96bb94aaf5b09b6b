/*
 * Checks the folder helpers: every path hangs off a base taken from the ORVA_HOME environment
 * variable or, without it, ORVA50 under the user's home, with kinds 1, 2 and 3 picking Devices,
 * Config and LOG. Further cases cover creating the tree, installing bundled files without
 * replacing the user's, resolving a serial port to a link under dev before the system device, and
 * refusing log names or links that would put a written file outside the tree. Cases that change
 * ORVA_HOME save it first and put it back, as the variable is shared by the whole process.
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
        // The expected path is the base, a slash, then the relative part shown.
        QTest::newRow("config") << "config.xml" << 2 << "Config/config.xml";
        QTest::newRow("log") << "20231212_1020.csv" << 3 << "LOG/20231212_1020.csv";
        QTest::newRow("device") << "piezo.xml" << 1 << "Devices/piezo.xml";
        QTest::newRow("kind 0 is the base") << "x.txt" << 0 << "x.txt";
        // Kind 0 and kinds with no folder, like 7, fall back to the base itself.
        QTest::newRow("unknown kind is the base") << "x.txt" << 7 << "x.txt";
        QTest::newRow("empty name gives the folder") << "" << 1 << "Devices/";
        QTest::newRow("sub-folders pass") << "a/b.xml" << 2 << "Config/a/b.xml";
    }
    void paths_by_kind() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, relative);
        test_home home;
        QCOMPARE(folder_path(name, kind), home.path() + QLatin1Char('/') + relative);
    }

    void base_defaults_to_home_folder() {
        const QByteArray saved = qgetenv("ORVA_HOME");
        qunsetenv("ORVA_HOME");
        // Without the variable the base is ORVA50 under the home folder, with a trailing slash.
        QCOMPARE(base_folder(), QDir::homePath() + QStringLiteral("/ORVA50/"));
        qputenv("ORVA_HOME", saved);
    }

    void tree_is_created_when_missing() {
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("ORVA_HOME");
        // The base lies two levels below a new temporary folder, so its parent fresh must be
        // created along with it.
        qputenv("ORVA_HOME", (dir.path() + QStringLiteral("/fresh/ORVA50")).toUtf8());
        QVERIFY(ensure_folder_tree());
        for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
            QVERIFY2(QFileInfo(base_folder() + QLatin1String(sub)).isDir(), sub);
        // A second call returns true when every folder is already there.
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
        // The count is the files copied: a.xml already holds mine and is left alone, so only
        // b.xml, into Devices, counts; a second run copies none.
        QCOMPARE(install_missing_files(bundle.path()), 1);
        QCOMPARE(home.read(QStringLiteral("Devices/a.xml")), QByteArray("mine"));
        QCOMPARE(home.read(QStringLiteral("Devices/b.xml")), QByteArray("bundled"));
        QCOMPARE(install_missing_files(bundle.path()), 0);
    }

    void serial_port_prefers_the_link_in_dev() {
        test_home home;
        // With no link, port 3 maps to /dev/ttyS2, one less than the port number.
        QCOMPARE(serial_device_path(3), QStringLiteral("/dev/ttyS2"));
        // A link named COM3 in the base's dev folder then wins for port 3, while port 4, having
        // none, still gets /dev/ttyS3.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), home.file(QStringLiteral("dev/COM3"))));
        QCOMPARE(serial_device_path(3), home.file(QStringLiteral("dev/COM3")));
        QCOMPARE(serial_device_path(4), QStringLiteral("/dev/ttyS3"));
    }

    void log_file_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("csv") << "data.csv" << true;
        QTest::newRow("dated") << "20231212_1020.txt" << true;
        QTest::newRow("the default") << "none" << true;
        QTest::newRow("spaces and dots") << "pit 3..old.csv" << true;
        QTest::newRow("non-ASCII") << QString::fromUtf8("d\xc3\xa9"
                                                        "bit.csv")
                                   << true;
        // Any path part, whether slash, backslash or drive colon, is refused, along with empty,
        // dot and dot-dot names and embedded line ends.
        QTest::newRow("up and out") << "../x" << false;
        QTest::newRow("far up") << "../../outside.csv" << false;
        QTest::newRow("absolute") << "/etc/x" << false;
        QTest::newRow("sub-folder") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("drive letter") << "C:x" << false;
        QTest::newRow("Windows absolute") << "C:\\x.csv" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot-dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("line end") << "a\nb.csv" << false;
    }
    void log_file_names() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        // An empty problem string means the name is accepted; a refusal must mention the LOG
        // folder.
        const QString problem = log_file_name_problem(name);
        QCOMPARE(problem.isEmpty(), plain);
        if (!plain)
            QVERIFY2(problem.contains(QLatin1String("LOG folder")), qPrintable(problem));
    }

    // Where a file the recorder writes would really land, links followed.
    void links_out_of_the_tree_are_refused_data() {
        QTest::addColumn<QString>("file");   // what the recorder writes, under the base
        QTest::addColumn<QString>("link");   // a link planted in the tree ("" for none)
        QTest::addColumn<QString>("target"); // where it points; "@" is a folder outside
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain file") << "LOG/a.csv"
                                    << ""
                                    << "" << true;
        QTest::newRow("file linked out") << "LOG/a.csv"
                                         << "LOG/a.csv"
                                         << "@/a.csv" << false;
        // Refused even though its target does not exist yet.
        QTest::newRow("dangling link out") << "temp/orva_current.txt"
                                           << "temp/orva_current.txt"
                                           << "@/new.txt" << false;
        QTest::newRow("folder linked out") << "LOG/a.csv"
                                           << "LOG"
                                           << "@" << false;
        QTest::newRow("link inside the tree") << "LOG/a.csv"
                                              << "LOG/a.csv"
                                              << "Config/a.csv" << true;
        QTest::newRow("relative link inside") << "LOG/a.csv"
                                              << "LOG/a.csv"
                                              << "../temp/a.csv" << true;
        QTest::newRow("relative link out") << "LOG/a.csv"
                                           << "LOG/a.csv"
                                           << "../../outside.csv" << false;
        // A link pointing to itself never resolves and is refused.
        QTest::newRow("a circle of links") << "LOG/a.csv"
                                           << "LOG/a.csv"
                                           << "LOG/a.csv" << false;
    }
    void links_out_of_the_tree_are_refused() {
        QFETCH(QString, file);
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QTemporaryDir outside;
        test_home home;
        if (!link.isEmpty()) {
            // An @ target becomes a path in a temporary folder outside the tree, a target starting
            // with .. stays relative so it resolves from the link's own folder, and any other
            // target is made absolute under the base.
            QString to = target;
            if (to.startsWith(QLatin1Char('@')))
                to = outside.path() + to.mid(1);
            else if (!to.startsWith(QLatin1String("..")))
                to = home.file(to);
            // The existing LOG folder is removed first so a link can take its name.
            if (link == QLatin1String("LOG"))
                QVERIFY(QDir(home.file(link)).removeRecursively());
            QVERIFY(QFile::link(to, home.file(link)));
        }
        const QString problem = outside_tree_problem(home.file(file));
        QVERIFY2(problem.isEmpty() == allowed, qPrintable(problem));
    }

    void a_linked_base_folder_is_the_tree() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("real/LOG")));
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/real"), dir.path() + "/linked"));
        const QByteArray saved = qgetenv("ORVA_HOME");
        qputenv("ORVA_HOME", (dir.path() + QStringLiteral("/linked")).toUtf8());
        // A file in LOG reached through the linked base counts as inside the tree.
        QCOMPARE(outside_tree_problem(folder_path(QStringLiteral("a.csv"), log_folder)), QString());
        // A path outside the tree altogether is not the tree's business.
        QCOMPARE(outside_tree_problem(dir.path() + QStringLiteral("/elsewhere.txt")), QString());
        qputenv("ORVA_HOME", saved);
    }

    void fixed_files_live_under_the_base() {
        test_home home;
        // The fixed files sit at set names under the base: current values and the import folder in
        // temp, and the lock files at the top, the plot lock numbered.
        QCOMPARE(current_values_path(), home.file(QStringLiteral("temp/orva_current.txt")));
        QCOMPARE(default_import_folder(), home.file(QStringLiteral("temp/attachments")));
        QCOMPARE(instance_lock_path(), home.file(QStringLiteral("ORVA_INSTANCE")));
        QCOMPARE(plot_lock_path(2), home.file(QStringLiteral("plotlock2")));
    }
};

QTEST_GUILESS_MAIN(tst_folders)
#include "tst_folders.moc"
