// The import folder driven by hand (one pass at a time, on a manual clock so that the pause
// after each record takes no time) and on its own thread: which file a pass takes, which it
// skips, which lines become records, the rows they give, and that every record of every file
// reaches the log exactly once (files sent again, grown or changed, a restart midway).

#include "import_journal.h"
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
    QStringList console;
    int records = 0;

    explicit import_rig(const QByteArray& fileio_xml = enabled_settings) {
        core.set_log_file_name(QStringLiteral("import.csv"));
        if (!fileio_xml.isEmpty())
            home.write(QStringLiteral("Config/fileio.xml"), fileio_xml);
        QDir().mkpath(folder());
        restart();
    }

    // A new worker, as after a restart of the recorder: it knows only what is on disk.
    void restart() {
        importer = std::make_unique<import_worker>(core.records(), clock);
        import_test_access::set_enabled(*importer, true);
        QObject::connect(importer.get(), &import_worker::printline, [this](const QString& t) {
            console << t.trimmed();
            if (t.startsWith(QLatin1String("Importing ")))
                imported
                    << t.trimmed().mid(10).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(':'));
        });
        QObject::connect(importer.get(), &import_worker::end_of_log, [this] { ++records; });
    }
    QStringList console_with(const QString& text) const { return console.filter(text); }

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
    // The log's rows without the header, each up to its first value.
    QStringList logged() const {
        QStringList rows;
        for (const QByteArray& row : log().split('\n'))
            if (!row.isEmpty() && !row.startsWith("Record,"))
                rows << QString::fromUtf8(row.trimmed()).section(QLatin1Char(','), 0, 3);
        return rows;
    }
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
    void one_file_per_pass_oldest_first_data() {
        QTest::addColumn<qint64>("a_time");
        QTest::addColumn<qint64>("b_time");
        QTest::addColumn<QStringList>("passes");
        QTest::newRow("a older than b") << t0 + 50 << t0 + 100 << QStringList{"a.csv", "b.csv", ""};
        QTest::newRow("b older than a, though later by name")
            << t0 + 200 << t0 + 100 << QStringList{"b.csv", "a.csv", ""};
        QTest::newRow("the same second: by name")
            << t0 + 100 << t0 + 100 << QStringList{"a.csv", "b.csv", ""};
        // A folder tree from before the journal: what its last import had reached is done.
        QTest::newRow("both as old as the last import") << t0 << t0 << QStringList{"", ""};
    }
    void one_file_per_pass_oldest_first() {
        QFETCH(qint64, a_time);
        QFETCH(qint64, b_time);
        QFETCH(QStringList, passes);
        import_rig rig(settings_with({"imp_en=1", "proc_time=" + QString::number(t0)}));
        rig.drop(QStringLiteral("b.csv"), one_record, b_time);
        rig.drop(QStringLiteral("a.csv"), one_record, a_time);
        QCOMPARE(rig.passes(passes.size()), passes);
        const qint64 newest = qMax(qMax(a_time, b_time), t0);
        QCOMPARE(rig.importer->last_processed_time(), newest);
        QCOMPARE(rig.stored(QStringLiteral("proc_time")), QString::number(newest));
    }

    // Two files written in the same second, one dated earlier than the other but later by
    // name, on its own thread as the operator drops them: each is imported, once.
    void files_dropped_in_any_order_are_each_imported_once() {
        import_rig rig;
        const qint64 now = rig.clock.utc_seconds();
        rig.drop(QStringLiteral("b_first.csv"), "1,2024-01-05 10:00:00,,1\n", now - 20);
        rig.drop(QStringLiteral("a_second.csv"), "2,2024-01-05 10:01:00,,2\n", now - 10);
        rig.drop(QStringLiteral("c_same.csv"), "3,2024-01-05 10:02:00,,3\n", now - 10);
        QCOMPARE(rig.passes(4), (QStringList{"b_first.csv", "a_second.csv", "c_same.csv", ""}));
        QCOMPARE(rig.logged(),
                 (QStringList{"1,2024-01-05,10:00:00,1.000000", "2,2024-01-05,10:01:00,2.000000",
                              "3,2024-01-05,10:02:00,3.000000"}));
        // A worker made afresh knows them all.
        rig.restart();
        QCOMPARE(rig.passes(1), QStringList{QString()});
    }

    // A file sent again with more lines: only the new lines are logged.
    void a_grown_file_goes_on_where_it_stopped() {
        import_rig rig;
        const QByteArray two = "Record,Date,Time,Level\n1,2024-01-05 10:00:00,,1\n"
                               "2,2024-01-05 10:01:00,,2\n";
        rig.drop(QStringLiteral("a.csv"), two, t0);
        QCOMPARE(rig.passes(2), (QStringList{"a.csv", ""}));
        rig.drop(QStringLiteral("a.csv"), two + "3,2024-01-05 10:02:00,,3\n", t0 + 60);
        QCOMPARE(rig.passes(2), (QStringList{"a.csv", ""}));
        QCOMPARE(rig.logged(),
                 (QStringList{"1,2024-01-05,10:00:00,1.000000", "2,2024-01-05,10:01:00,2.000000",
                              "3,2024-01-05,10:02:00,3.000000"}));
        QCOMPARE(rig.console_with("has grown"),
                 QStringList{"Importing a.csv from line 4 (it has grown since it was imported)"});
        // Touched without a new line: nothing to import.
        rig.drop(QStringLiteral("a.csv"), two + "3,2024-01-05 10:02:00,,3\n", t0 + 120);
        QCOMPARE(rig.passes(1), QStringList{QString()});
    }

    // A file of the same name whose beginning differs is another file: imported whole, and
    // the console says why.
    void a_changed_file_is_imported_as_new() {
        import_rig rig;
        rig.drop(QStringLiteral("a.csv"), "1,2024-01-05 10:00:00,,1\n", t0);
        rig.passes(1);
        rig.drop(QStringLiteral("a.csv"), "7,2024-02-01 08:00:00,,7\n", t0 + 60);
        QCOMPARE(rig.passes(2), (QStringList{"a.csv", ""}));
        QCOMPARE(rig.logged(),
                 (QStringList{"1,2024-01-05,10:00:00,1.000000", "7,2024-02-01,08:00:00,7.000000"}));
        QCOMPARE(rig.console_with("changed").size(), 1);
        QVERIFY(rig.console_with("changed").first().startsWith(
            "Importing a.csv: it changed since it was imported"));
    }

    // The recorder stopped between two records of a file (a restart of the service): the next
    // start goes on with the next record, none lost, none twice.
    void a_restart_midway_loses_and_repeats_nothing() {
        import_rig rig;
        QByteArray content = "Record,Date,Time,Level\n";
        for (int i = 1; i <= 5; ++i)
            content += QByteArray::number(i) + ",2024-01-05 10:0" + QByteArray::number(i) +
                       ":00,," + QByteArray::number(i) + "\n";
        rig.drop(QStringLiteral("a.csv"), content, t0);
        QObject::connect(rig.importer.get(), &import_worker::end_of_log, [&] {
            if (rig.records == 2)
                rig.importer->set_import_enabled(false);
        });
        rig.passes(1);
        QCOMPARE(rig.records, 2);
        rig.restart();
        QCOMPARE(rig.passes(2), (QStringList{"a.csv", ""}));
        QCOMPARE(rig.console_with("where the import stopped"),
                 QStringList{"Importing a.csv from line 4 (where the import stopped)"});
        QStringList expected;
        for (int i = 1; i <= 5; ++i)
            expected << QStringLiteral("%1,2024-01-05,10:0%1:00,%1.000000").arg(i);
        QCOMPARE(rig.logged(), expected);
    }

    // Killed while a record was being logged: the journal says where the record came from
    // and how long the log was before it; the log's length now tells whether it is in.
    void a_record_cut_off_by_a_kill_is_settled_by_the_log_data() {
        QTest::addColumn<QByteArray>("log_after");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("the record reached the log") << QByteArray("header\nrow\n") << qint64(40);
        QTest::newRow("it did not") << QByteArray("header\n") << qint64(20);
        QTest::newRow("no log at all") << QByteArray() << qint64(20);
    }
    void a_record_cut_off_by_a_kill_is_settled_by_the_log() {
        QFETCH(QByteArray, log_after);
        QFETCH(qint64, offset);
        test_home home;
        const QString log = home.file(QStringLiteral("LOG/x.csv"));
        if (!log_after.isEmpty())
            home.write(QStringLiteral("LOG/x.csv"), log_after);
        home.write(QStringLiteral("Config/importjournal.xml"),
                   "<!DOCTYPE ImportJournal><main><file path=\"/in/a.csv\" size=\"60\" "
                   "offset=\"20\" line=\"1\" next=\"40\" next_line=\"2\" log=\"" +
                       log.toUtf8() + "\" log_size=\"7\"/></main>");
        import_journal journal;
        QVERIFY(journal.load());
        const journal_entry* e = journal.find(QStringLiteral("/in/a.csv"));
        QVERIFY(e);
        QCOMPARE(e->offset, offset);
        QCOMPARE(e->line, offset == 40 ? 2 : 1);
        QCOMPARE(e->next, qint64(-1));
    }

    // A journal cut short (a disk that lost its last write, a hand that edited it) does not
    // make the whole folder be imported again: what is no newer than proc_time was imported.
    void a_spoiled_journal_imports_nothing_twice() {
        import_rig rig(settings_with({"imp_en=1", "proc_time=" + QString::number(t0)}));
        rig.home.write(QStringLiteral("Config/importjournal.xml"),
                       "<!DOCTYPE ImportJournal>\n<main>\n <file path=\"");
        rig.restart();
        rig.drop(QStringLiteral("old.csv"), one_record, t0 - 10);
        rig.drop(QStringLiteral("new.csv"), one_record, t0 + 10);
        QCOMPARE(rig.passes(2), (QStringList{"new.csv", ""}));
        QCOMPARE(rig.console_with("could not be read to its end").size(), 1);
        rig.restart(); // the journal is whole again
        QCOMPARE(rig.passes(1), QStringList{QString()});
        QCOMPARE(rig.console_with("could not be read to its end").size(), 1);
    }

    // A file the import will never take is said once, not at every pass.
    void a_file_never_imported_is_reported_once() {
        import_rig rig(settings_with({"imp_en=1", "imp_filter=.csv"}));
        rig.drop(QStringLiteral("notes.txt"), one_record);
        rig.drop(QStringLiteral("ab"), one_record);
        rig.drop(QStringLiteral("tiny.csv"), "1,2\n");
        rig.passes(3);
        QCOMPARE(rig.console_with("is not imported"),
                 (QStringList{"Import: ab is not imported: its name is shorter than 3 characters",
                              "Import: notes.txt is not imported: its name does not contain "
                              "\".csv\"",
                              "Import: tiny.csv is not imported: it has less than 5 bytes"}));
    }

    void names_compare_without_case() {
        import_rig rig;
        rig.drop(QStringLiteral("B.csv"), one_record, t0 + 1);
        rig.drop(QStringLiteral("a.csv"), one_record, t0 + 1);
        rig.drop(QStringLiteral("c.csv"), one_record, t0 + 1);
        QCOMPARE(rig.passes(4), (QStringList{"a.csv", "B.csv", "c.csv", ""}));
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
        QCOMPARE(rows.at(1), QByteArray("12,2024-01-05,10:00:00,2.500000\r"));
        QCOMPARE(rows.at(2), QByteArray("-1,2024-01-05,10:01:00,3.000000\r"));
        QCOMPARE(rows.at(3), QByteArray("1000000,2024-01-05,10:02:00,4.000000\r"));
        QCOMPARE(rows.at(4), QByteArray("13,2024-01-05,10:06:00,8.000000\r"));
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

    // A pass reads at most 10000 lines, records or not; the next pass goes on with the rest.
    // (Mostly comment lines: every record rewrites the journal, which a disk takes its time
    // for.)
    void at_most_ten_thousand_lines_a_pass() {
        import_rig rig;
        QByteArray content;
        for (int i = 1; i <= import_worker::max_lines + 2; ++i)
            content += i < import_worker::max_lines - 1
                           ? QByteArray("# a comment line\n")
                           : QByteArray::number(i) + ",2024-01-05 10:00:00\n";
        rig.drop(QStringLiteral("big.csv"), content);
        const qint64 start_ms = rig.clock.utc_ms();
        rig.passes(1);
        QCOMPARE(rig.records, 2);
        QVERIFY(rig.log().endsWith("\n10000,2024-01-05,10:00:00\r\n"));
        // Each record waits 200 ms for the displays (on the manual clock, no time).
        QCOMPARE(rig.clock.utc_ms() - start_ms, qint64(400));
        QCOMPARE(rig.passes(2), (QStringList{"big.csv", ""}));
        QCOMPARE(rig.records, 4);
        QVERIFY(rig.log().endsWith("\n10002,2024-01-05,10:00:00\r\n"));
    }

    // A record whose date or time is none is not logged; the console says how many lines of
    // the file were skipped, and why the first was.
    void lines_without_a_real_date_and_time_are_skipped_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("said");
        QTest::newRow("month 13, day 45")
            << QByteArray("33,2024-13-45 25:61:00,12.6,3")
            << "a.csv: 1 line skipped: line 3: date 2024-13-45 is not a date";
        QTest::newRow("hour 25") << QByteArray("33,2024-01-05 25:61:00,12.6,3")
                                 << "a.csv: 1 line skipped: line 3: time 25:61:00 is not a time";
        QTest::newRow("30 February") << QByteArray("33,2024-02-30,10:00:00,3")
                                     << "a.csv: 1 line skipped: line 3: date 2024-02-30 is not a "
                                        "date";
        QTest::newRow("the voltage where the date was")
            << QByteArray("30,notadate,12.6,3")
            << "a.csv: 1 line skipped: line 3: date notadate is not a date";
        QTest::newRow("a line written in part") << QByteArray("31,2024-01-05,10:446")
                                                << "a.csv: 1 line skipped: line 3: time 10:446 "
                                                   "is not a time";
        QTest::newRow("no time") << QByteArray("32,2024-01-05")
                                 << "a.csv: 1 line skipped: line 3: no time";
        QTest::newRow("three of them, the first said")
            << QByteArray("30,notadate,12.6,3\n31,2024-01-05,10:446\n32,,")
            << "a.csv: 3 lines skipped: line 3: date notadate is not a date";
    }
    void lines_without_a_real_date_and_time_are_skipped() {
        QFETCH(QByteArray, bad);
        QFETCH(QString, said);
        import_rig rig;
        rig.drop(QStringLiteral("a.csv"), "Record,Date,Time,Level\n"
                                          "1,2024-01-05 10:00:00,0,1\n" +
                                              bad +
                                              "\n2,2024-01-05,23:59:59,2\n"
                                              "3,2024-01-06 0:00,0,3\n");
        rig.passes(1);
        QCOMPARE(rig.console_with("skipped"), QStringList{said});
        QCOMPARE(rig.logged(),
                 (QStringList{"1,2024-01-05,10:00:00,1.000000", "2,2024-01-05,23:59:59,2.000000",
                              "3,2024-01-06,0:00,3.000000"}));
    }

    // An imported record is as wide as the widest record line of its file, or as the
    // variable list, whichever is more; not 40 columns of nan.
    void record_width_data() {
        QTest::addColumn<int>("named");
        QTest::addColumn<int>("commas");
        QTest::newRow("no variable list: the widest line") << -1 << 5;
        QTest::newRow("a narrower variable list") << 4 << 5;
        QTest::newRow("a wider variable list") << 7 << 7;
    }
    void record_width() {
        QFETCH(int, named);
        QFETCH(int, commas);
        import_rig rig;
        if (named >= 0)
            rig.variables.with([named](QVector<var_itm>& t) { t[named].name = "Level"; });
        rig.drop(QStringLiteral("a.csv"), "1,2024-01-05 10:00:00,,1\n"
                                          "2,2024-01-05 10:01:00,,1,2,3\n");
        rig.passes(1);
        const QList<QByteArray> rows = rig.log().split('\n');
        QCOMPARE(rows.size(), 4); // header, two records, the end
        for (const QByteArray& row : rows.mid(0, 3))
            QCOMPARE(row.count(','), commas + (row.startsWith("Record") ? 1 : 0));
        QVERIFY(rows.at(1).startsWith("1,2024-01-05,10:00:00,1.000000,nan,nan"));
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

    // On its own thread, stopped at whatever point it has reached after two records (as the
    // service manager stops it) and started again: every record of the file once.
    void stopped_on_its_own_thread_and_started_again() {
        test_home home;
        home.write(QStringLiteral("Config/fileio.xml"), enabled_settings);
        variable_table variables{default_column_count};
        sdi12_core core{variables};
        core.set_log_file_name(QStringLiteral("import.csv"));
        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        // Long enough (200 ms a record) that the stop comes well before its end.
        const int count = 30;
        QByteArray content;
        QByteArray expected;
        for (int i = 1; i <= count; ++i) {
            const QByteArray minute = QByteArray::number(i).rightJustified(2, '0');
            content += QByteArray::number(i) + ",2024-01-05 10:" + minute + ":00,," +
                       QByteArray::number(i) + "\n";
            expected += QByteArray::number(i) + ",2024-01-05,10:" + minute + ":00," +
                        QByteArray::number(i) + ".000000\r\n";
        }
        QFile a(home.file(QStringLiteral("temp/attachments/a.csv")));
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write(content);
        a.flush();
        a.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        a.close();
        {
            import_worker importer(core.records());
            signal_counter records(&importer, &import_worker::end_of_log);
            importer.set_import_enabled(true);
            QTRY_VERIFY_WITH_TIMEOUT(records.count() >= 2, 20000);
            importer.stop_worker();
        }
        const QByteArray log_path = "LOG/import.csv";
        QVERIFY(home.read(QString::fromLatin1(log_path)).count('\n') < count + 1);
        import_worker importer(core.records());
        importer.set_import_enabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(home.read(QString::fromLatin1(log_path)).count('\n'), count + 1,
                                  60000);
        importer.stop_worker();
        const QByteArray log = home.read(QString::fromLatin1(log_path));
        QCOMPARE(log.mid(log.indexOf('\n') + 1), expected);
    }
};

QTEST_MAIN(tst_fileio)
#include "tst_fileio.moc"
