// The log writer on a disk that fills up and is freed again: whole lines only, every record in
// order once there is room, a header on every new or emptied file, bounded waiting, and no
// writing through a link that leads out of the folder tree.

#include "budget_file.h"
#include "log_appender.h"
#include "small_disk.h"
#include "test_home.h"

#include <QtTest>

#include <algorithm>

namespace {

const QByteArray header = "Record,Date,Time,Level,\r\n";

QByteArray line(int n) {
    return QByteArray::number(n) + ",12 Dec 2023, " +
           QTime(10, 20).addSecs(n).toString(QStringLiteral("hh:mm:ss")).toLatin1() + "," +
           QByteArray::number(1.5 + n, 'f', 6) + "\r\n";
}

// Header and records from..to-1, as the file should read.
QByteArray records(int from, int to, bool with_header = true) {
    QByteArray text = with_header ? header : QByteArray();
    for (int i = from; i < to; ++i)
        text += line(i);
    return text;
}

struct appender_rig {
    test_home home;
    budget_disk disk;
    QStringList console;
    log_appender log{[](int) { return header; }, [this](const QString& text) { console << text; }};

    explicit appender_rig(bool budgeted = true) {
        if (budgeted)
            log.set_file_maker(disk.maker());
    }
    bool append(int n, const QString& name = QStringLiteral("test.csv")) {
        return log.append({name, line(n), 3, n == 0});
    }
    QByteArray file(const QString& name = QStringLiteral("test.csv")) const {
        return home.read(QStringLiteral("LOG/") + name);
    }
    int count(const QString& start) const {
        return int(std::count_if(console.begin(), console.end(),
                                 [&](const QString& l) { return l.startsWith(start); }));
    }
};

// The file holds whole lines only, and they are the expected text's first lines.
void verify_whole_prefix(const QByteArray& file, const QByteArray& expected) {
    QVERIFY2(file.isEmpty() || file.endsWith("\r\n"), file.right(60).constData());
    QVERIFY2(expected.startsWith(file), file.right(200).constData());
}

} // namespace

class tst_log_appender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_full_disk_keeps_whole_lines_and_every_record_data() {
        QTest::addColumn<qint64>("room");         // bytes the disk takes before it is full
        QTest::addColumn<qint64>("partial_room"); // freed first, before the rest is freed
        const qint64 h = header.size();
        const qint64 l = line(0).size();
        QTest::newRow("full at once") << qint64(0) << qint64(0);
        QTest::newRow("inside the header") << qint64(7) << l / 2;
        QTest::newRow("inside a record") << h + 3 * l + 5 << l + 3;
        QTest::newRow("on a line end") << h + 4 * l << 2 * l;
        QTest::newRow("half freed, full again") << h + 2 * l + 1 << 3 * l + 7;
    }
    void a_full_disk_keeps_whole_lines_and_every_record() {
        QFETCH(qint64, room);
        QFETCH(qint64, partial_room);
        appender_rig rig;
        rig.disk.room = room;
        for (int i = 0; i < 10; ++i)
            rig.append(i);
        QVERIFY(rig.log.waiting() > 0);
        verify_whole_prefix(rig.file(), records(0, 10));
        QCOMPARE(rig.log.status(), QStringLiteral("Log file error: disk full - %1 records waiting")
                                       .arg(rig.log.waiting()));
        QCOMPARE(rig.count(QStringLiteral("Log file error: ") + rig.home.file("LOG/test.csv") +
                           QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 1);

        // Some room comes back, then the disk is full again: what fits goes out, whole.
        rig.disk.room = partial_room;
        QVERIFY(!rig.append(10));
        verify_whole_prefix(rig.file(), records(0, 11));
        QCOMPARE(rig.count(QStringLiteral("Log file error")), 1); // still the same episode

        // Space returns: everything that waited goes out, in order, before the new record.
        rig.disk.room = budget_disk::plenty;
        QVERIFY(rig.append(11));
        QCOMPARE(rig.file(), records(0, 12));
        QCOMPARE(rig.log.waiting(), 0);
        QCOMPARE(rig.log.status(), QString());
        QCOMPARE(rig.count(QStringLiteral("Log file written again")), 1);
    }

    void a_new_or_emptied_file_gets_the_header() {
        appender_rig rig(false);
        QVERIFY(rig.append(0));
        QVERIFY(rig.append(1));
        QCOMPARE(rig.file(), records(0, 2));

        // A script moves the log away while logging goes on.
        QVERIFY(QFile::rename(rig.home.file("LOG/test.csv"), rig.home.file("LOG/old.csv")));
        QVERIFY(rig.append(2));
        QCOMPARE(rig.file(), records(2, 3));

        // ... or empties it.
        QVERIFY(QFile::resize(rig.home.file("LOG/test.csv"), 0));
        QVERIFY(rig.append(3));
        QCOMPARE(rig.file(), records(3, 4));

        // A record that starts a run is preceded by a header even in a file that has lines.
        QVERIFY(rig.log.append({QStringLiteral("test.csv"), line(0), 3, true}));
        QCOMPARE(rig.file(), records(3, 4) + records(0, 1));
    }

    void records_wait_for_their_own_file() {
        appender_rig rig;
        rig.disk.room = 0;
        rig.append(0, QStringLiteral("a.csv"));
        rig.append(1, QStringLiteral("a.csv"));
        rig.append(2, QStringLiteral("b.csv"));
        rig.disk.room = budget_disk::plenty;
        QVERIFY(rig.log.write_waiting());
        QCOMPARE(rig.file(QStringLiteral("a.csv")), records(0, 2));
        QCOMPARE(rig.file(QStringLiteral("b.csv")), header + line(2));
    }

    void waiting_is_bounded_and_the_oldest_go_first() {
        appender_rig rig;
        rig.log.max_waiting_bytes = 10 * line(24).size(); // lines 15 to 24 are as long
        rig.disk.room = 0;
        for (int i = 0; i < 25; ++i)
            QVERIFY(!rig.append(i));
        QCOMPARE(rig.log.waiting(), 10);
        QCOMPARE(rig.log.status(),
                 QStringLiteral("Log file error: disk full - 10 records waiting, 15 lost"));
        QCOMPARE(rig.count(QStringLiteral("Log file error: the records waiting")), 1);

        rig.disk.room = budget_disk::plenty;
        QVERIFY(rig.append(25));
        // The file is new, so the newest records come with a header.
        QCOMPARE(rig.file(), records(15, 26));
        QVERIFY2(rig.console.last().contains(QLatin1String("15 records lost")),
                 qPrintable(rig.console.last()));
        QCOMPARE(rig.log.status(), QString());
    }

    void no_writing_through_a_link_out_of_the_tree() {
        QTemporaryDir outside;
        const QString target = outside.path() + QStringLiteral("/victim.txt");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious\n");
        }
        appender_rig rig(false);
        QVERIFY(QFile::link(target, rig.home.file("LOG/test.csv")));
        QVERIFY(!rig.append(0));
        QVERIFY(!rig.append(1));
        QCOMPARE(QFileInfo(target).size(), qint64(9));
        QCOMPARE(rig.log.status(),
                 QStringLiteral("Log file error: the file is a link out of the folder tree - 2 "
                                "records waiting"));
        // Once the link is gone the records reach a file of the tree.
        QVERIFY(QFile::remove(rig.home.file("LOG/test.csv")));
        QVERIFY(rig.append(2));
        QCOMPARE(rig.file(), records(0, 3));
    }

    void a_name_that_is_no_plain_file_name_is_not_written() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/LOG")));
        const QByteArray saved = qgetenv("ORVA_HOME");
        qputenv("ORVA_HOME", (dir.path() + QStringLiteral("/home")).toUtf8());
        QStringList console;
        log_appender log([](int) { return header; }, [&](const QString& t) { console << t; });
        QVERIFY(!log.append({QStringLiteral("../outside.csv"), line(0), 3, true}));
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/home/outside.csv")));
        QVERIFY(log.status().startsWith(QLatin1String("Log file error: file name not allowed")));
        qputenv("ORVA_HOME", saved);
    }

    // The same on a real file system that fills up: tmpfs writes into the last page of a file
    // until it is full and then stops in the middle of a line.
    void a_real_full_disk() {
        test_home home;
        small_disk disk(home.file(QStringLiteral("LOG")), 64 * 1024);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why_not()));
        QStringList console;
        log_appender log([](int) { return header; }, [&](const QString& t) { console << t; });
        auto append = [&](int n) {
            return log.append({QStringLiteral("test.csv"), line(n), 3, n == 0});
        };
        for (int i = 0; i < 5; ++i)
            QVERIFY(append(i));

        QFile filler(home.file(QStringLiteral("LOG/filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();

        int n = 5;
        while (append(n))
            ++n;
        QVERIFY2(n < 200, "the disk never filled");
        for (int i = n + 1; i < n + 20; ++i)
            QVERIFY(!append(i));
        const QByteArray full = home.read(QStringLiteral("LOG/test.csv"));
        verify_whole_prefix(full, records(0, n + 20));
        QCOMPARE(full, records(0, n));
        QVERIFY(log.status().startsWith(QLatin1String("Log file error: disk full - ")));

        QVERIFY(filler.remove());
        QVERIFY(append(n + 20));
        QCOMPARE(home.read(QStringLiteral("LOG/test.csv")), records(0, n + 21));
        QCOMPARE(log.waiting(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_log_appender)
#include "tst_log_appender.moc"
