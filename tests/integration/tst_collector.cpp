// orva_collect: the office copy of each station's log, from record messages. The store is
// tested on its own for the cases, the program against a real broker as the office runs it.

#include "collector_process.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "office_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a record message with one column per name, starting at column D. Each value is number +
// i, and each unit is u0, u1 and so on. The line's minute is number % 60, padded to two digits.
// For example, number 1 with the default names gives "1,1 Mar 2024, 10:01:00,1.000000,2.000000".
QByteArray record(const QString& station, int number, const QStringList& names = {"Level", "Temp"},
                  const QString& date = QStringLiteral("1 Mar 2024"),
                  const QString& file = "a.csv") {
    QJsonArray columns;
    QString line = QStringLiteral("%1,%2, 10:%3:00")
                       .arg(number)
                       .arg(date)
                       .arg(number % 60, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < names.size(); ++i) {
        // Column letters run from 'D' upward, one per name.
        columns.append(QJsonObject{{"col", QString(QLatin1Char(char('D' + i)))},
                                   {"name", names.at(i)},
                                   {"unit", QStringLiteral("u%1").arg(i)},
                                   {"value", number + i}});
        line += QStringLiteral(",%1.000000").arg(number + i);
    }
    // The time is sent as JSON null, and the line plus the columns carry the record.
    return QJsonDocument(QJsonObject{{"station", station},
                                     {"record", number},
                                     {"file", file},
                                     {"time", QJsonValue()},
                                     {"line", line},
                                     {"columns", columns}})
        .toJson(QJsonDocument::Compact);
}

// A record as a station sends it: with its id, its number and its outbox's oldest number.
QByteArray numbered(const QString& station, int number, qint64 seq, qint64 first,
                    const QString& id = QStringLiteral("id1")) {
    // Reuses record() and adds the station id, its sequence number and the oldest number still in
    // its outbox. JSON keeps the numbers as doubles.
    QJsonObject m = QJsonDocument::fromJson(record(station, number)).object();
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("seq"), double(seq));
    m.insert(QStringLiteral("first"), double(first));
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

// Replaces or adds one key, so that the tests can spoil a valid message in a single field.
QByteArray with(const QByteArray& message, const QString& key, const QJsonValue& value) {
    QJsonObject m = QJsonDocument::fromJson(message).object();
    m.insert(key, value);
    return QJsonDocument(m).toJson(QJsonDocument::Compact);
}

// Renders each ack as "station id seq" followed by resend, refused or the held list. For example,
// "dam-1 id1 2 resend"; several acks are joined with "; ".
QString acks_text(const std::vector<office_ack>& acks) {
    QStringList parts;
    for (const office_ack& a : acks) {
        QStringList held;
        for (qint64 seq : a.held)
            held << QString::number(seq);
        parts << QStringLiteral("%1 %2 %3%4%5%6")
                     .arg(a.station, a.id)
                     .arg(a.seq)
                     .arg(a.resend ? QStringLiteral(" resend") : QString())
                     .arg(a.refused.isEmpty() ? QString() : QStringLiteral(" refused"))
                     .arg(held.isEmpty() ? QString() : QStringLiteral(" held ") + held.join(','));
    }
    return parts.join(QLatin1String("; "));
}

// A temporary office folder and a store writing into it; everything the store prints is collected
// in printed.
struct store_rig {
    QTemporaryDir dir;
    QStringList printed;
    std::unique_ptr<office_store> store;
    store_rig() { reopen(); }
    void reopen() {
        // reopen builds a new store on the same folder, standing in for a restart. The old store
        // is destroyed when the new one takes its place.
        store =
            std::make_unique<office_store>(dir.path(), [this](const QString& t) { printed << t; });
    }
    // Reads back the lines of the station's main log, without their line ends.
    QList<QByteArray> lines(const QString& station) const {
        return collector_process::lines(dir.path(), station);
    }
};

} // namespace

class tst_collector : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_station_gets_its_log_in_the_recorders_format() {
        store_rig rig;
        // Every add of a valid, new record reports written, whichever station it belongs to.
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0)), office_store::written);
        QCOMPARE(rig.store->add("dam-2", record("dam-2", 0, {"Head"})), office_store::written);
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 1)), office_store::written);
        QCOMPARE(rig.lines("dam-1"),
                 (QList<QByteArray>{"Record,Date,Time,Level,Temp,",
                                    "0,1 Mar 2024, 10:00:00,0.000000,1.000000",
                                    "1,1 Mar 2024, 10:01:00,1.000000,2.000000"}));
        // dam-2 has its own file: one header line and its one record.
        QCOMPARE(rig.lines("dam-2").size(), 2);
        // CR LF as the recorder writes them.
        QFile csv(rig.dir.path() + QStringLiteral("/dam-1/LOG/dam-1.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Line ends are checked on the raw file, because lines() strips them.
        QVERIFY(csv.readAll().endsWith(",2.000000\r\n"));
    }

    // What orva_plot reads to chart the office copy.
    void the_viewer_finds_the_log_names_and_units() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        QFile config(rig.dir.path() + QStringLiteral("/dam-1/Config/config.xml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        // config.xml names the station's log. varlist.xml lists each column with its letter, name
        // and unit; u1 is the unit of the second column, Temp.
        QVERIFY(config.readAll().contains("Filename=\"dam-1.csv\""));
        QFile vars(rig.dir.path() + QStringLiteral("/dam-1/Config/varlist.xml"));
        QVERIFY(vars.open(QIODevice::ReadOnly));
        const QByteArray text = vars.readAll();
        QVERIFY(text.contains("col=\"D\""));
        QVERIFY(text.contains("name=\"Level\""));
        QVERIFY(text.contains("units=\"u1\""));
    }

    void copies_are_dropped_also_after_a_restart() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        rig.store->add("dam-1", record("dam-1", 1));
        // The same record number with the same time is a duplicate.
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 1)), office_store::duplicate);
        rig.reopen();
        // Record 0 is still known after the reopen, so duplicate detection survives a restart.
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0)), office_store::duplicate);
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 2)), office_store::written);
        // The file holds one header line and records 0, 1 and 2.
        QCOMPARE(rig.lines("dam-1").size(), 4); // one header, three records
    }

    // Record numbers start again at 0 when logging starts again into the same file.
    void a_number_seen_before_with_another_time_is_a_new_record() {
        store_rig rig;
        rig.store->add("dam-1", record("dam-1", 0));
        // Number 0 comes again with a different date and is written as a new record, giving a
        // header and two records.
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0, {"Level", "Temp"}, "2 Mar 2024")),
                 office_store::written);
        QCOMPARE(rig.lines("dam-1").size(), 3);
    }

    // One header on top of every file: other columns begin a file of their own, which
    // config.xml names (so the viewer charts it), also after a restart.
    void new_columns_begin_a_new_file() {
        store_rig rig;
        // Record 0 goes to dam-1.csv. Record 1, with a third column, starts dam-1-2024-03-01.csv,
        // named by the record's date. Record 2, after the restart, joins that file. Record 3, with
        // one column on 2 March, starts dam-1-2024-03-02.csv.
        rig.store->add("dam-1", record("dam-1", 0));
        rig.store->add("dam-1", record("dam-1", 1, {"Level", "Temp", "Head"}));
        rig.reopen();
        rig.store->add("dam-1", record("dam-1", 2, {"Level", "Temp", "Head"}));
        rig.store->add("dam-1", record("dam-1", 3, {"Level"}, "2 Mar 2024"));
        QCOMPARE(rig.lines("dam-1").size(), 2);
        const QString log = rig.dir.path() + QStringLiteral("/dam-1/LOG/");
        const QList<QByteArray> second =
            collector_process::lines(log + QStringLiteral("dam-1-2024-03-01.csv"));
        // The file holds the header, then records 1 and 2, with no second header after the
        // restart.
        QCOMPARE(second.size(), 3);
        QCOMPARE(second.at(0), QByteArray("Record,Date,Time,Level,Temp,Head,"));
        QVERIFY(!second.at(2).startsWith("Record"));
        const QList<QByteArray> third =
            collector_process::lines(log + QStringLiteral("dam-1-2024-03-02.csv"));
        QCOMPARE(third.size(), 2);
        QFile config(rig.dir.path() + QStringLiteral("/dam-1/Config/config.xml"));
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("Filename=\"dam-1-2024-03-02.csv\""));
    }

    // Numbered records are written in the station's order and acknowledged once on disk; a
    // record beyond a gap waits for the gap, which the station is asked to send again.
    void numbered_records_keep_order_and_are_acknowledged() {
        store_rig rig;
        // Here seq is number + 1. flush(1000) acknowledges the highest sequence on disk, 2, and a
        // second flush has nothing new to say.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 0, 1, 1), 1000), office_store::written);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 1, 2, 1), 1000), office_store::written);
        QCOMPARE(acks_text(rig.store->flush(1000)), QStringLiteral("dam-1 id1 2"));
        QCOMPARE(acks_text(rig.store->flush(1000)), QString());
        // 3 was lost on the way: 4 waits, and 3 is asked for.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 3, 4, 3), 2000), office_store::waiting);
        QCOMPARE(acks_text(rig.store->flush(2000)), QStringLiteral("dam-1 id1 2 resend"));
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 2, 3, 3), 2100), office_store::written);
        // Once 3 is on disk, the resent 4 is written, a third copy of it is a duplicate, and the
        // ack reaches 4.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 3, 4, 3), 2100), office_store::written);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 3, 4, 3), 2100),
                 office_store::duplicate);
        QCOMPARE(acks_text(rig.store->flush(2100)), QStringLiteral("dam-1 id1 4"));
        QList<QByteArray> numbers;
        // left(1) is each line's record number, which is a single digit here.
        for (const QByteArray& line : collector_process::records(rig.dir.path(), "dam-1"))
            numbers << line.left(1);
        QCOMPARE(numbers, (QList<QByteArray>{"0", "1", "2", "3"}));
        // Records the station dropped (its outbox was full) leave no gap to wait for.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 9, 10, 10), 3000),
                 office_store::written);
        QCOMPARE(acks_text(rig.store->flush(3000)), QStringLiteral("dam-1 id1 10"));
        // After a restart the first number sent tells where the station stands.
        rig.reopen();
        // After the reopen, a first of 11 tells the store where the station stands, so seq 11 is
        // written and acknowledged at once.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 10, 11, 11), 4000),
                 office_store::written);
        QCOMPARE(acks_text(rig.store->flush(4000)), QStringLiteral("dam-1 id1 11"));
    }

    // A numbered record the office can't take does not hold up those after it.
    void a_rejected_record_does_not_hold_up_the_next() {
        store_rig rig;
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 0, 1, 1), 1000), office_store::written);
        // A line of "1,noon" can't be parsed, so seq 2 is rejected. It still counts as handled:
        // seq 3 is written, the ack reaches 3, and only two records are on disk.
        QCOMPARE(rig.store->add("dam-1", with(numbered("dam-1", 1, 2, 1), "line", "1,noon"), 1000),
                 office_store::rejected);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 2, 3, 1), 1000), office_store::written);
        QCOMPARE(acks_text(rig.store->flush(1000)), QStringLiteral("dam-1 id1 3"));
        QCOMPARE(collector_process::records(rig.dir.path(), "dam-1").size(), 2);
    }

    // Collectors that share the records each see part of them: no order to keep, and each
    // acknowledges what it holds one by one.
    void shared_collectors_acknowledge_one_by_one() {
        store_rig rig;
        // In shared mode the ack's seq is -1 and held lists the sequences received, duplicates
        // included: 2, 5, 5. A later flush repeats nothing.
        rig.store->set_shared(true);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 1, 2, 1), 1000), office_store::written);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 4, 5, 1), 1000), office_store::written);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 4, 5, 1), 1000),
                 office_store::duplicate);
        QCOMPARE(acks_text(rig.store->flush(1000)), QStringLiteral("dam-1 id1 -1 held 2,5,5"));
        QCOMPARE(acks_text(rig.store->flush(40000)), QString());
    }

    // A station that went quiet while the office lacks some of its records is asked for them.
    void a_quiet_station_with_records_the_office_lacks_is_asked_again() {
        store_rig rig;
        // The office has seq 1 on disk while the status reports seq 5 with 4 in the outbox. The
        // resend request comes at the 7000 flush, not at 2000, and is not repeated at 8000.
        rig.store->add("dam-1", numbered("dam-1", 0, 1, 1), 1000);
        rig.store->flush(1000);
        const QByteArray status =
            "{\"station\":\"dam-1\",\"id\":\"id1\",\"state\":\"online\",\"seq\":5,"
            "\"outbox\":4}";
        QCOMPARE(rig.store->status("dam-1", status, 1000), QStringLiteral("online"));
        QCOMPARE(acks_text(rig.store->flush(2000)), QString()); // they may be on their way
        QCOMPARE(acks_text(rig.store->flush(7000)), QStringLiteral("dam-1 id1 1 resend"));
        QCOMPARE(acks_text(rig.store->flush(8000)), QString()); // not at every turn
    }

    void a_second_station_with_the_same_name_is_refused() {
        store_rig rig;
        // The id "aaa" claims the name first. "bbb" is then refused even with a valid next seq,
        // and its ack carries seq -1 and the refusal.
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 0, 1, 1, "aaa"), 1000),
                 office_store::written);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 7, 1, 1, "bbb"), 1000),
                 office_store::refused);
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 8, 2, 1, "bbb"), 1001),
                 office_store::refused);
        QCOMPARE(acks_text(rig.store->flush(1001)),
                 QStringLiteral("dam-1 aaa 1; dam-1 bbb -1 refused"));
        const QString said = rig.printed.join(QLatin1Char('\n'));
        // The refusal is printed once, although bbb was refused twice.
        QCOMPARE(said.count(QLatin1String("second station")), 1);
        QVERIFY2(said.contains(QLatin1String("station dam-1: records from a second station with "
                                             "the same name refused; rename one of them")),
                 qPrintable(said));
        // The name stays with the first, also after a restart; its status alone is reported.
        rig.reopen();
        QCOMPARE(rig.store->add("dam-1", numbered("dam-1", 9, 3, 1, "bbb"), 2000),
                 office_store::refused);
        // After the reopen, bbb's status yields an empty string and aaa's yields its state. Only
        // aaa's one record is on disk.
        QCOMPARE(rig.store->status("dam-1", "{\"id\":\"bbb\",\"state\":\"offline\"}"), QString());
        QCOMPARE(rig.store->status("dam-1", "{\"id\":\"aaa\",\"state\":\"online\"}"),
                 QStringLiteral("online"));
        QCOMPARE(collector_process::records(rig.dir.path(), "dam-1").size(), 1);
    }

    void bounds_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("why");
        const QByteArray good = record("dam-1", 5);
        // A 1 MB pad added to a valid record pushes the message over the size limit.
        QByteArray big = with(good, QStringLiteral("pad"), QString(1024 * 1024, QLatin1Char('x')));
        QTest::newRow("over 1 MB") << big << "larger than 1 MB";
        QStringList many;
        // 241 names, one more than the 240 columns allowed.
        for (int i = 0; i < 241; ++i)
            many << QStringLiteral("c%1").arg(i);
        QTest::newRow("241 columns") << record("dam-1", 5, many) << "more than 240 columns";
        QTest::newRow("no record number")
            << with(good, "line", "x5,1 Mar 2024, 10:05:00,5.000000,6.000000") << "record number";
        QTest::newRow("no date") << with(good, "line", "5,yesterday, 10:05:00,5.000000,6.000000")
                                 << "no date";
        QTest::newRow("no time") << with(good, "line", "5,1 Mar 2024, noon,5.000000,6.000000")
                                 << "no time";
        // The line has 3 values for 2 columns, and in the next row 1 value for 2; each message
        // names the count it found.
        QTest::newRow("more values than columns")
            << with(good, "line", "5,1 Mar 2024, 10:05:00,5.000000,6.000000,7") << "3 values";
        QTest::newRow("fewer values than columns")
            << with(good, "line", "5,1 Mar 2024, 10:05:00,5.000000") << "1 values";
        QTest::newRow("a header as line")
            << with(good, "line", "Record,Date,Time,Level,Temp,") << "no record line";
    }
    void bounds() {
        QFETCH(QByteArray, payload);
        QFETCH(QString, why);
        store_rig rig;
        QCOMPARE(rig.store->add("dam-1", payload), office_store::rejected);
        const QString said = rig.printed.join(QLatin1Char('\n'));
        // Each rejection must be explained in under 300 characters, and no log file may be
        // created.
        QVERIFY2(said.contains(why), qPrintable(said));
        QVERIFY(said.size() < 300);
        QVERIFY(!QFile::exists(rig.dir.path() + QStringLiteral("/dam-1/LOG/dam-1.csv")));
    }

    // Names with commas or quotes keep the header's one field a column; a line break in a
    // name or a status can't make a line of its own.
    void names_and_texts_from_the_network_are_escaped() {
        store_rig rig;
        // The comma forces quoting, inner quotes are doubled, and CR LF in a name becomes two
        // spaces.
        QCOMPARE(rig.store->add("dam-1", record("dam-1", 0, {"Temp, air", "say \"hi\"\r\nX"})),
                 office_store::written);
        QCOMPARE(rig.lines("dam-1").first(),
                 QByteArray("Record,Date,Time,\"Temp, air\",\"say \"\"hi\"\"  X\","));
        const QString state = rig.store->status(
            "dam-1", "{\"station\":\"dam-1\",\"state\":\"online\\r\\n2024 forged line\"}");
        QVERIFY2(!state.contains(QLatin1Char('\n')) && !state.contains(QLatin1Char('\r')),
                 qPrintable(state));
        // A line break in a status comes back written out as \x0d\x0a, so the state stays on one
        // console line.
        QVERIFY(state.startsWith(QLatin1String("online\\x0d\\x0a")));
    }

    void unusable_messages_are_rejected_data() {
        QTest::addColumn<QString>("topic_station");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("not JSON") << "dam-1" << QByteArray("{\"station\":");
        QTest::newRow("station differs from the topic") << "dam-1" << record("dam-2", 0);
        // A station of ".." is rejected like any other unusable message; no folder at all may be
        // created for it.
        QTest::newRow("a path as station") << ".." << record("..", 0);
        QTest::newRow("no line") << "dam-1" << QByteArray("{\"station\":\"dam-1\",\"record\":0}");
        QTest::newRow("a line break in the line")
            << "dam-1" << QByteArray("{\"station\":\"dam-1\",\"line\":\"0,a\\r\\nRecord,x\"}");
    }
    void unusable_messages_are_rejected() {
        QFETCH(QString, topic_station);
        QFETCH(QByteArray, payload);
        store_rig rig;
        QCOMPARE(rig.store->add(topic_station, payload), office_store::rejected);
        QVERIFY(rig.printed.join(QLatin1Char('\n')).contains(QLatin1String("rejected")));
        // No station folder may appear for any rejected message.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void help_explains_the_program() {
        QProcess p;
        // --help must exit with 0 and mention every option and path in the list below.
        p.start(collector_process::program(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
        for (const char* text :
             {"FOLDER", "--host", "--port", "--cafile", "--user", "--password-file", "--prefix",
              "--client-id", "--share", "<station>/LOG/<station>.csv", "<prefix>/<station>/ack",
              "--database", "--database-password-file", "--no-csv"})
            QVERIFY2(help.contains(QLatin1String(text)), text);
    }

    void the_program_collects_from_a_broker() {
        QTemporaryDir office;
        mosquitto_broker broker;
        QVERIFY(broker.start());
        collector_process collector;
        // The collector runs as its own process on the broker's port, writing into the office
        // folder. Its output is shown if it fails to start.
        QVERIFY2(collector.start(broker.port(), office.path()), qPrintable(collector.output()));

        mqtt_endpoint e;
        e.host = QStringLiteral("127.0.0.1");
        e.port = broker.port();
        e.client_id = QStringLiteral("test-station");
        mqtt_client station(e);
        int acks = 0;
        // on_published counts the broker's acknowledgements: three records, one repeat and one
        // retained status make five.
        station.on_published = [&acks](int) { ++acks; };
        QCOMPARE(station.connect(5000), QString());
        for (int i = 0; i < 3; ++i)
            station.publish("test/dam-1/record", record("dam-1", i), false);
        station.publish("test/dam-1/record", record("dam-1", 1), false); // sent again
        station.publish("test/dam-1/status", "{\"station\":\"dam-1\",\"state\":\"offline\"}", true);
        QVERIFY(QTest::qWaitFor(
            [&] {
                station.loop(10);
                return acks == 5;
            },
            20000));
        // The offline status shows that the collector has handled the station's messages, so the
        // record count that follows is final: three, because the repeat is dropped.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector.output().contains(QLatin1String("dam-1: offline")); },
                     20000),
                 qPrintable(collector.output()));
        QCOMPARE(collector_process::records(office.path(), "dam-1").size(), 3);
        // Every console line begins with its time and offset.
        const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d "));
        for (const QString& line : collector.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));

        // While the collector is down the broker keeps its records.
        collector.stop();
        // On stop the collector prints its totals: three written and the one repeat dropped.
        QVERIFY(collector.output().contains(QLatin1String("3 records written, 1 copies dropped")));
        station.publish("test/dam-1/record", record("dam-1", 3), false);
        QVERIFY(QTest::qWaitFor(
            [&] {
                station.loop(10);
                // acks reaching 6 means the broker took record 3 while no collector was running;
                // after the restart the office must hold four records.
                return acks == 6;
            },
            20000));
        QVERIFY(collector.start(broker.port(), office.path()));
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office.path(), "dam-1").size() == 4; },
                     20000),
                 qPrintable(collector.output()));
        station.disconnect(1000);
    }
};

QTEST_GUILESS_MAIN(tst_collector)
#include "tst_collector.moc"
