// The import folder driven by hand (one pass at a time, on a manual clock so that the pause
// after each record takes no time) and on its own thread: which file a pass takes, which it
// skips, which lines become records, and the rows they give.

#include "import_worker.h"
#include "sdi12_core.h"
#include "settings_store.h"
#include "signal_counter.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>
#include <memory>

struct import_test_access {
    static void set_enabled(import_worker& f, bool on) { f.enable_flag_ = on ? 1 : 0; }
};

namespace {

constexpr qint64 t0 = 1700000000; // seconds since 1970

const QByteArray enabled_settings =
    "<!DOCTYPE Config>\n<main>\n <config name=\"imp_en\" type=\"string\" value=\"1\"/>\n</main>\n";

QByteArray settings_with(const QStringList& entries) {
    QByteArray xml = "<main>";
    for (const QString& entry : entries) {
        const QStringList nv = entry.split(QLatin1Char('='));
        xml += "<config name=\"" + nv.at(0).toUtf8() + "\" type=\"string\" value=\"" +
               nv.value(1).toUtf8() + "\"/>";
    }
    return xml + "</main>";
}

struct import_rig {
    test_home home;
    manual_clock clock;
    variable_table variables{default_column_count};
    sdi12_core core{variables, clock};
    std::unique_ptr<import_worker> importer;
    QStringList imported; // names, in import order
    int records = 0;

    explicit import_rig(const QByteArray& fileio_xml = enabled_settings) {
        core.set_log_file_name(QStringLiteral("import.csv"));
        if (!fileio_xml.isEmpty())
            home.write(QStringLiteral("Config/fileio.xml"), fileio_xml);
        QDir().mkpath(folder());
        importer = std::make_unique<import_worker>(core.records(), clock);
        import_test_access::set_enabled(*importer, true);
        QObject::connect(importer.get(), &import_worker::printline, [this](const QString& t) {
            if (t.startsWith(QLatin1String("Importing ")))
                imported << t.mid(10).trimmed();
        });
        QObject::connect(importer.get(), &import_worker::end_of_log, [this] { ++records; });
    }

    QString folder() const { return home.file(QStringLiteral("temp/attachments")); }
    void drop(const QString& name, const QByteArray& content, qint64 modified = t0) const {
        QFile f(folder() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        f.write(content);
        f.flush(); // written now, so that closing does not touch the time again
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(modified),
                              QFileDevice::FileModificationTime));
    }
    // The names imported by each of n passes ("" for a pass that imported nothing).
    QStringList passes(int n) {
        QStringList taken;
        for (int i = 0; i < n; ++i) {
            const int before = imported.size();
            importer->run_pass();
            taken << (imported.size() > before ? imported.last() : QString());
        }
        return taken;
    }
    QByteArray log() const { return home.read(QStringLiteral("LOG/import.csv")); }
    QString stored(const QString& name) const {
        settings_store store;
        store.set_file(home.file(QStringLiteral("Config/fileio.xml")));
        store.load();
        return store.get(name);
    }
};

const QByteArray one_record = "12,2024-01-05 10:00:00,1.5,2.5\n";

} // namespace

class tst_fileio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void one_file_per_pass_in_name_order_data() {
        QTest::addColumn<qint64>("a_time");
        QTest::addColumn<qint64>("b_time");
        QTest::addColumn<QStringList>("passes");
        QTest::newRow("a older than b: both, a first")
            << t0 + 50 << t0 + 100 << QStringList{"a.csv", "b.csv", ""};
        QTest::newRow("a newer than b: b never")
            << t0 + 200 << t0 + 100 << QStringList{"a.csv", "", ""};
        QTest::newRow("both as old as the last import") << t0 << t0 << QStringList{"", ""};
    }
    void one_file_per_pass_in_name_order() {
        QFETCH(qint64, a_time);
        QFETCH(qint64, b_time);
        QFETCH(QStringList, passes);
        import_rig rig(settings_with({"imp_en=1", "proc_time=" + QString::number(t0)}));
        rig.drop(QStringLiteral("b.csv"), one_record, b_time);
        rig.drop(QStringLiteral("a.csv"), one_record, a_time);
        QCOMPARE(rig.passes(passes.size()), passes);
        const qint64 newest = qMax(qMax(a_time, passes.contains("b.csv") ? b_time : 0), t0);
        QCOMPARE(rig.importer->last_processed_time(), newest);
        QCOMPARE(rig.stored(QStringLiteral("proc_time")), QString::number(newest));
    }

    void names_compare_without_case() {
        import_rig rig;
        rig.drop(QStringLiteral("B.csv"), one_record, t0 + 1);
        rig.drop(QStringLiteral("a.csv"), one_record, t0 + 2);
        rig.drop(QStringLiteral("c.csv"), one_record, t0 + 3);
        QCOMPARE(rig.passes(4), (QStringList{"a.csv", "c.csv", "", ""}));
    }

    void skipped_files_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("imported");
        QTest::newRow("a name of two characters") << ""
                                                  << "ab" << one_record << false;
        QTest::newRow("a name of three characters") << ""
                                                    << "abc" << one_record << true;
        QTest::newRow("four bytes") << ""
                                    << "four.csv" << QByteArray("1,2\n") << false;
        QTest::newRow("five bytes") << ""
                                    << "five.csv" << QByteArray("12,3\n") << true;
        QTest::newRow("an empty filter takes every name") << ""
                                                          << "x.txt" << one_record << true;
        QTest::newRow("the filter in the name") << "csv"
                                                << "data.csv" << one_record << true;
        QTest::newRow("the filter is case-sensitive") << "csv"
                                                      << "data.CSV" << one_record << false;
        QTest::newRow("the filter anywhere") << "log"
                                             << "mylogger_1.txt" << one_record << true;
    }
    void skipped_files() {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, imported);
        import_rig rig(settings_with({"imp_en=1", "imp_filter=" + filter}));
        rig.drop(name, content);
        QCOMPARE(rig.passes(1), QStringList{imported ? name : QString()});
    }

    void folders_are_not_files() {
        import_rig rig;
        QDir(rig.folder()).mkdir(QStringLiteral("archive"));
        QCOMPARE(rig.passes(1), QStringList{QString()});
    }

    void enabled_by_the_settings_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("imports");
        QTest::newRow("no fileio.xml") << QByteArray() << false;
        QTest::newRow("imp_en 0") << settings_with({"imp_en=0"}) << false;
        QTest::newRow("imp_en yes") << settings_with({"imp_en=yes"}) << true;
        QTest::newRow("a malformed file") << QByteArray("<main><config name=") << false;
    }
    void enabled_by_the_settings() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, imports);
        import_rig rig(xml);
        rig.drop(QStringLiteral("a.csv"), one_record);
        QCOMPARE(rig.passes(1), QStringList{imports ? QStringLiteral("a.csv") : QString()});
    }

    void a_folder_of_its_own() {
        test_home elsewhere;
        const QString other = elsewhere.path();
        import_rig rig(settings_with({"imp_en=1", "imp_dir=" + other}));
        rig.drop(QStringLiteral("a.csv"), one_record); // in the default folder: not seen
        elsewhere.write(QStringLiteral("b.csv"), one_record);
        QCOMPARE(rig.passes(2), (QStringList{"b.csv", ""}));
    }

    void the_settings_keep_what_they_do_not_use() {
        import_rig rig(settings_with({"exp_dir=/somewhere", "imp_en=1", "exp_en=0"}));
        rig.drop(QStringLiteral("a.csv"), one_record, t0 + 7);
        rig.passes(1);
        QCOMPARE(rig.stored(QStringLiteral("exp_dir")), QStringLiteral("/somewhere"));
        QCOMPARE(rig.stored(QStringLiteral("exp_en")), QStringLiteral("0"));
        QCOMPARE(rig.stored(QStringLiteral("proc_time")), QString::number(t0 + 7));
    }

    // A file still being copied into the folder is left alone until it has not changed for two
    // seconds, and then imported once, whole.
    void a_file_just_changed_waits_until_it_is_left_alone() {
        import_rig rig;
        const qint64 now = rig.clock.utc_ms() / 1000;
        rig.drop(QStringLiteral("a.csv"), one_record, now - 1);
        QCOMPARE(rig.passes(2), (QStringList{"", ""}));
        rig.clock.advance(2000);
        QCOMPARE(rig.passes(2), (QStringList{"a.csv", ""}));
        QCOMPARE(rig.records, 1);
    }

    void which_lines_are_records() {
        import_rig rig;
        rig.drop(QStringLiteral("a.csv"), "Record,Date,Time,Level\r\n"
                                          "12,2024-01-05 10:00:00,1.5,2.5\r\n"
                                          "\r\n"
                                          "-1,2024-01-05,10:01:00,3\r\n"
                                          "1000000,2024-01-05,10:02:00,4\r\n"
                                          "-2,2024-01-05,10:03:00,5\r\n"
                                          "1000001,2024-01-05,10:04:00,6\r\n"
                                          "1.5,2024-01-05,10:05:00,7\r\n"
                                          "13,2024-01-05,10:06:00,8");
        rig.passes(1);
        QCOMPARE(rig.records, 4);
        const QList<QByteArray> rows = rig.log().split('\n');
        QCOMPARE(rows.size(), 6); // header, four records, the empty end
        QVERIFY(rows.at(0).startsWith("Record,Date,Time,"));
        // Field 2 after a date and time in field 1 is not stored; field 3 goes to column D.
        // The columns the line has no field for have no value.
        QVERIFY2(rows.at(1).startsWith("12,2024-01-05,10:00:00,2.500000,nan,"),
                 rows.at(1).constData());
        QCOMPARE(rows.at(1).count(','), 40);
        QVERIFY(rows.at(2).startsWith("-1,2024-01-05,10:01:00,3.000000,"));
        QVERIFY(rows.at(3).startsWith("1000000,2024-01-05,10:02:00,4.000000,"));
        QVERIFY(rows.at(4).startsWith("13,2024-01-05,10:06:00,8.000000,"));
    }

    void switching_off_stops_after_the_current_line() {
        import_rig rig;
        rig.drop(QStringLiteral("a.csv"), "1,2024-01-05,10:00:00,1\n2,2024-01-05,10:01:00,2\n"
                                          "3,2024-01-05,10:02:00,3\n");
        QObject::connect(rig.importer.get(), &import_worker::end_of_log,
                         [&] { rig.importer->set_import_enabled(false); });
        rig.passes(1);
        QCOMPARE(rig.records, 1);
        QCOMPARE(rig.log().count('\n'), 2);
    }

    void at_most_ten_thousand_lines_of_a_file() {
        import_rig rig;
        QByteArray content;
        for (int i = 1; i <= import_worker::max_lines + 2; ++i)
            content += QByteArray::number(i) + ",2024-01-05 10:00:00\n";
        rig.drop(QStringLiteral("big.csv"), content);
        rig.passes(1);
        QCOMPARE(rig.records, import_worker::max_lines);
        QByteArray last_row = "\n10000,2024-01-05,10:00:00";
        for (int column = 3; column <= import_worker::last_column; ++column)
            last_row += ",nan";
        QVERIFY(rig.log().endsWith(last_row + "\r\n"));
        // Each record waits 200 ms for the displays: on the manual clock, 2000 s.
        QVERIFY(rig.clock.utc_ms() >= 1702376430000LL + 2000000);
    }

    // The same record gives the same row whether it was downloaded or imported.
    void both_sources_log_the_same_row() {
        const QByteArray line = "12,2024-01-05 10:00:00,12.6,1.5,-0.25";
        QByteArray downloaded;
        {
            import_rig rig;
            rig.core.records().store_record(QString::fromLatin1(line).split(QLatin1Char(',')), 40);
            downloaded = rig.log();
        }
        import_rig rig;
        rig.drop(QStringLiteral("a.csv"), line + "\n");
        rig.passes(1);
        QCOMPARE(rig.log(), downloaded);
        QVERIFY(downloaded.contains("\r\n12,2024-01-05,10:00:00,1.500000,-0.250000,nan,"));
    }

    // On its own thread: switched on, it imports a file dropped into the folder; switched off,
    // it waits; on again, it goes on.
    void on_its_own_thread() {
        test_home home;
        home.write(QStringLiteral("Config/fileio.xml"), enabled_settings);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        core.set_log_file_name(QStringLiteral("import.csv"));
        import_worker importer(core.records());
        signal_counter records(&importer, &import_worker::end_of_log);
        importer.start();
        QVERIFY(importer.isRunning());
        importer.set_import_enabled(true);
        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        home.write(QStringLiteral("temp/attachments/a.csv"),
                   "1,2024-01-05,10:00:00,1\n2,2024-01-05,10:01:00,2\n");
        QTRY_COMPARE_WITH_TIMEOUT(records.count(), 2, 20000);

        importer.set_import_enabled(false);
        QVERIFY(importer.isRunning()); // waiting, not gone
        importer.set_import_enabled(true);
        QFile b(home.file(QStringLiteral("temp/attachments/b.csv")));
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("3,2024-01-05,10:02:00,3\n");
        b.flush();
        b.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
        b.close();
        QTRY_COMPARE_WITH_TIMEOUT(records.count(), 3, 20000);
        importer.stop_worker();
        QVERIFY(importer.isFinished());
        QCOMPARE(home.read(QStringLiteral("LOG/import.csv")).count('\n'), 4);
    }
};

QTEST_MAIN(tst_fileio)
#include "tst_fileio.moc"
