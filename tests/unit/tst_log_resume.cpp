// What a resumed run reads before it logs on: the state file, and the end of the log file it
// continues (its last record, a line cut by a power cut, zeros a file system left behind).

#include "log_tail.h"
#include "resume_state.h"
#include "test_home.h"

#include <QtTest>

class tst_log_resume : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void state_file_round_trip() {
        test_home home;
        QCOMPARE(read_resume_state().logging, false); // no file: not logging

        // The ampersand in the name has to survive the round trip through the XML file checked
        // below, and a return of 0 counts as success here.
        QCOMPARE(write_resume_state({true, QStringLiteral("pit & 3.csv"), 1702376430}), 0);
        resume_state state = read_resume_state();
        QCOMPARE(state.logging, true);
        QCOMPARE(state.file, QStringLiteral("pit & 3.csv"));
        QCOMPARE(state.changed, 1702376430);
        QVERIFY(home.read(QStringLiteral("Config/logstate.xml")).startsWith("<!DOCTYPE LogState>"));

        // Writing logging false with the same file name and a later time makes the next read
        // report not logging.
        QCOMPARE(write_resume_state({false, QStringLiteral("pit & 3.csv"), 1702376500}), 0);
        QCOMPARE(read_resume_state().logging, false);

        // This is written straight through test_home, not through write_resume_state, so the file
        // holds cut XML whose logging attribute was never closed.
        home.write(QStringLiteral("Config/logstate.xml"), "<main><state logging=\"1\" fi");
        QCOMPARE(read_resume_state().logging, false); // cut before the attribute was whole
    }

    // A null content means no file is written at all (see the isNull check below), while
    // QByteArray("") is written as an empty file. last_record is -1 where no record line exists.
    // The second-header row shows it is the number on the last line (0), not the largest number
    // seen (1).
    void log_tail_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("last_record");
        QTest::addColumn<bool>("ends_mid_line");
        QTest::addColumn<int>("zeros");
        QTest::addColumn<QByteArray>("mended");
        const QByteArray header = "Record,Date,Time,Level,\r\n";
        const QByteArray r0 = "0,12 Dec 2023, 10:20:30,1.500000\r\n";
        const QByteArray r1 = "1,12 Dec 2023, 10:21:00,1.510000\r\n";
        QTest::newRow("missing") << QByteArray() << false << -1 << false << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray("") << true << -1 << false << 0 << QByteArray("");
        QTest::newRow("header only") << header << true << -1 << false << 0 << header;
        QTest::newRow("two records")
            << header + r0 + r1 << true << 1 << false << 0 << header + r0 + r1;
        QTest::newRow("a second header after an earlier run")
            << header + r0 + r1 + header + r0 << true << 0 << false << 0
            << header + r0 + r1 + header + r0;
        // The cut line "1,12 Dec 20" does not count, so the last record stays 0. Mending closes
        // that line with CRLF rather than removing it.
        QTest::newRow("cut in the middle of a record")
            << header + r0 + "1,12 Dec 20" << true << 0 << true << 0
            << header + r0 + "1,12 Dec 20\r\n";
        // trailing_zeros counts the 4096 NUL bytes, and mending drops them so the file ends on
        // r1's line end again.
        QTest::newRow("zeros after the last record")
            << header + r0 + r1 + QByteArray(4096, '\0') << true << 1 << false << 4096
            << header + r0 + r1;
        QTest::newRow("zeros after a cut line")
            << header + r0 + "1,12" + QByteArray(100, '\0') << true << 0 << true << 100
            << header + r0 + "1,12\r\n";
        // With bare LF line ends nothing is cut, so the file is left as it is and the last record
        // is the 42 on its last line.
        QTest::newRow("LF line ends")
            << QByteArray("Record,Date,Time,\n41,x\n42,y\n") << true << 42 << false << 0
            << QByteArray("Record,Date,Time,\n41,x\n42,y\n");
    }
    void log_tail() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(int, last_record);
        QFETCH(bool, ends_mid_line);
        QFETCH(int, zeros);
        QFETCH(QByteArray, mended);
        test_home home;
        const QString path = home.file(QStringLiteral("LOG/site.csv"));
        if (!content.isNull())
            home.write(QStringLiteral("LOG/site.csv"), content);
        // The leading :: names the type, because inside this class the slot log_tail hides it.
        const ::log_tail tail = read_log_tail(path);
        QCOMPARE(tail.exists, exists);
        QCOMPARE(tail.last_record, last_record);
        QCOMPARE(tail.ends_mid_line, ends_mid_line);
        QCOMPARE(tail.trailing_zeros, qint64(zeros));
        QString reason;
        // Mending runs on every row, including the missing and already whole files, and must
        // succeed there too. On failure the reason it fills in is printed.
        QVERIFY2(mend_log_end(path, tail, &reason), qPrintable(reason));
        QCOMPARE(home.read(QStringLiteral("LOG/site.csv")), mended);
    }

    // Only the end of a long log is read, and the record found there is the last.
    void long_log() {
        test_home home;
        QByteArray log = "Record,Date,Time,A,B,C,\r\n";
        // These are 20000 records numbered 0 to 19999, at up to 56 bytes a line, about 1.1 MB in
        // all.
        for (int i = 0; i < 20000; ++i)
            log += QByteArray::number(i) + ",12 Dec 2023, 10:20:30,1.000000,2.000000,3.000000\r\n";
        home.write(QStringLiteral("LOG/long.csv"), log);
        QCOMPARE(read_log_tail(home.file(QStringLiteral("LOG/long.csv"))).last_record, 19999);
    }
};

QTEST_GUILESS_MAIN(tst_log_resume)
#include "tst_log_resume.moc"
