/*
 * Exercises console_window, which takes the core's printed text through newline(), shows it in a
 * text edit and appends it to LOG/console.txt under a test home. A manual_clock drives time. Each
 * test advances the clock and then calls newline(), often with an empty string, so that pending
 * screen or file output goes out. The screen_flushes and file_flushes counters record when each
 * one happened. Together the tests pin down screen updates about every 250 ms, file writes about
 * every two seconds, bounded text on screen, in the pause buffer and in the unwritten backlog,
 * rollover at a size cap, and refusal of a log path that leads out of the tree.
 */
#include "console_window.h"
#include "core_clock.h"
#include "small_disk.h"
#include "test_home.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

class tst_console_window : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first text goes straight to the screen, and the file gets it at 2001 ms. The 100 single
    // characters that follow stay pending until the 250 ms tick, and the file gets them only at
    // the next two-second write. The file ends up with 7 bytes of "start\r\n" plus 100. The screen
    // shows 5 for "start", one newline for the CRLF, plus 100.
    void a_burst_is_one_insertion_and_one_file_write() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        console.newline(QStringLiteral("start\r\n")); // the first text goes out at once
        QCOMPARE(console.screen_flushes, 1);
        clock.advance(2001);
        console.newline(QString()); // flush the file too
        QCOMPARE(console.file_flushes, 1);

        clock.advance(1);
        // The clock moves 2 ms after every odd i, so 50 steps of 2 ms span the 100 ms.
        for (int i = 0; i < 100; ++i) { // 100 received characters within 100 ms
            console.newline(QString(QChar('a' + i % 26)));
            if (i % 2)
                clock.advance(2);
        }
        QCOMPARE(console.screen_flushes, 1); // all of them wait for the next update
        QCOMPARE(console.file_flushes, 1);
        clock.advance(250);
        console.newline(QString()); // the 250 ms tick
        QCOMPARE(console.screen_flushes, 2);
        // Only 2000 ms after this tick is the file due again, since the last file write was 351 ms
        // earlier.
        clock.advance(2000);
        console.newline(QString());
        QCOMPARE(console.file_flushes, 2);
        const QByteArray file = home.read(QStringLiteral("LOG/console.txt"));
        QVERIFY(file.startsWith("start\r\n"));
        QCOMPARE(file.size(), 7 + 100);
        QCOMPARE(console.textEdit->toPlainText().size(), 5 + 1 + 100);
    }

    // 1000 lines of 11 characters make 11000. After trimming, the screen holds at most 8250 plus
    // 10 characters, keeps the newest line last and has fewer than 1000 blocks. On screen each
    // line is 10 characters, because CRLF shows as one newline.
    void more_than_1000_lines_drop_the_oldest_quarter() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        QString text;
        for (int i = 0; i < 1000; ++i)
            text += QStringLiteral("line %1\r\n").arg(i, 4, 10, QChar('0'));
        console.newline(text); // 1001 blocks: the last is empty
        const int kept = console.textEdit->toPlainText().size();
        QVERIFY2(kept <= text.size() * 3 / 4 + 10, qPrintable(QString::number(kept)));
        QVERIFY(console.textEdit->toPlainText().endsWith(QStringLiteral("line 0999\n")));
        QVERIFY(console.textEdit->document()->blockCount() < 1000);
    }

    // The window is sized and shown so that the scroll bar gets a range. The 300 ms step after
    // each line puts every following call past a 250 ms tick.
    void view_follows_the_bottom_only_when_it_was_there() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        console.resize(400, 200);
        console.show();
        QScrollBar* bar = console.textEdit->verticalScrollBar();
        for (int i = 0; i < 200; ++i) {
            console.newline(QStringLiteral("line %1\r\n").arg(i));
            clock.advance(300);
        }
        QVERIFY(bar->maximum() > 1);
        QCOMPARE(bar->value(), bar->maximum()); // started at the bottom, stays there

        bar->setValue(bar->maximum() / 2); // the user scrolls up to read
        const int reading = bar->value();
        for (int i = 0; i < 20; ++i) {
            console.newline(QStringLiteral("more %1\r\n").arg(i));
            clock.advance(300);
        }
        // Twenty more lines after the user scrolled to the middle must leave the scroll value
        // where the user put it.
        QCOMPARE(bar->value(), reading);
    }

    // Each row gives the chunks the core prints, whether 251 ms or only 1 ms pass after each
    // chunk, and the text the screen must end with.
    void a_reply_is_one_line_on_screen_data() {
        QTest::addColumn<QStringList>("chunks");  // as the core prints them
        QTest::addColumn<int>("updates_between"); // screen updates between the chunks
        QTest::addColumn<QString>("shown");
        // The command, the reply's characters echoed one by one (the sensor's CR among them),
        // then the core's line end.
        const QStringList reply{"0M!\r\n", "0", "0", "0", "1", "1", "\r", "\r\n"};
        // Whether the chunks reach the screen together or across updates, the sensor's echoed CR
        // is dropped and only the core's CRLF ends the line, so the reply shows as "00011" on its
        // own line.
        QTest::newRow("in one screen update") << reply << 0 << "0M!\n00011\n";
        QTest::newRow("split over updates") << reply << 1 << "0M!\n00011\n";
        // A CR with no LF after it is removed, which joins its neighbours.
        QTest::newRow("a lone CR") << QStringList{"a\rb\r\n"} << 0 << "ab\n";
    }
    // Advancing 251 ms after each chunk gives each chunk its own screen update. The closing 2001
    // ms step and empty call flush both screen and file before the comparison.
    void a_reply_is_one_line_on_screen() {
        QFETCH(QStringList, chunks);
        QFETCH(int, updates_between);
        QFETCH(QString, shown);
        test_home home;
        manual_clock clock;
        console_window console(clock);
        for (const QString& chunk : chunks) {
            console.newline(chunk);
            clock.advance(updates_between ? 251 : 1);
        }
        clock.advance(2001);
        console.newline(QString());
        QCOMPARE(console.textEdit->toPlainText(), shown);
        // The file keeps the text exactly as printed.
        QCOMPARE(home.read(QStringLiteral("LOG/console.txt")), chunks.join(QString()).toUtf8());
    }

    // Pause stops screen updates but not file writes. Resuming shows everything that was held, and
    // Clear empties only the screen.
    void pause_holds_the_screen_and_clear_empties_it() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        console.newline(QStringLiteral("before\r\n"));
        console.actionPause->trigger(); // as the tool bar's button does
        QVERIFY(console.actionPause->isChecked());
        for (int i = 0; i < 5; ++i) {
            clock.advance(300);
            console.newline(QStringLiteral("held %1\r\n").arg(i));
        }
        QCOMPARE(console.textEdit->toPlainText(), QStringLiteral("before\n"));
        clock.advance(2001);
        console.newline(QString());
        QVERIFY(home.read(QStringLiteral("LOG/console.txt")).endsWith("held 4\r\n")); // the file

        console.actionPause->trigger();
        // Resuming shows the held lines at once, with no clock step, and with CRLF turned into
        // newlines.
        QVERIFY(console.textEdit->toPlainText().endsWith(QStringLiteral("held 3\nheld 4\n")));

        console.actionClear->trigger();
        QVERIFY(console.textEdit->toPlainText().isEmpty());
        clock.advance(300);
        console.newline(QStringLiteral("after\r\n"));
        QCOMPARE(console.textEdit->toPlainText(), QStringLiteral("after\n"));
        // Clear leaves the file alone, which still begins with the text from before the pause.
        QVERIFY(home.read(QStringLiteral("LOG/console.txt")).startsWith("before\r\n"));
    }

    // During the pause, 5000 lines of 81 characters (405000) pile up. After resuming, the screen
    // holds no more than max_paused_text characters and still ends with the newest line.
    void a_long_pause_holds_a_bounded_text() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        console.set_paused(true);
        const QString line = QString(79, 'x') + QStringLiteral("\r\n");
        for (int i = 0; i < 5000; ++i) {
            clock.advance(1);
            console.newline(line);
        }
        console.set_paused(false);
        QVERIFY(console.textEdit->toPlainText().size() <= console_window::max_paused_text);
        QVERIFY(console.textEdit->toPlainText().endsWith(QString(79, 'x') + QLatin1Char('\n')));
    }

    // "a" goes out at once as the first text. After the clock jumps back an hour, "b" stays
    // pending instead of waiting out the hour. The empty call 2001 ms later shows it, so the
    // backward jump delays output by about two seconds. With no line end, both letters share one
    // line.
    void clock_set_back_resumes_within_two_seconds() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        console.newline(QStringLiteral("a"));
        QCOMPARE(console.screen_flushes, 1);
        clock.advance(-3600 * 1000); // the system clock goes back an hour
        console.newline(QStringLiteral("b"));
        QCOMPARE(console.screen_flushes, 1);
        clock.advance(2001);
        console.newline(QString());
        QCOMPARE(console.screen_flushes, 2);
        QCOMPARE(console.textEdit->toPlainText(), QStringLiteral("ab"));
    }

    // With the LOG directory removed, the write fails and file_flushes stays 0. The text is kept,
    // and once the directory exists again, the next write two seconds on puts both lines into the
    // file in order.
    void unwritable_console_file_keeps_the_text_for_later() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        QVERIFY(QDir(home.file(QStringLiteral("LOG"))).removeRecursively());
        clock.advance(1);
        console.newline(QStringLiteral("first\r\n"));
        QCOMPARE(console.file_flushes, 0);
        QVERIFY(QDir().mkpath(home.file(QStringLiteral("LOG"))));
        clock.advance(2001);
        console.newline(QStringLiteral("second\r\n"));
        QCOMPARE(console.file_flushes, 1);
        QCOMPARE(home.read(QStringLiteral("LOG/console.txt")), QByteArray("first\r\nsecond\r\n"));
    }

    // While LOG is missing, 30 chunks of 1000 lines of 100 characters (3,000,000) pile up, 2001 ms
    // apart so that each one tries a write. Once the file is writable it holds exactly
    // max_file_backlog bytes, ending with the newest text.
    void backlog_is_bounded() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        QVERIFY(QDir(home.file(QStringLiteral("LOG"))).removeRecursively());
        const QString chunk = (QString(99, 'x') + QLatin1Char('\n')).repeated(1000);
        for (int i = 0; i < 30; ++i) {
            clock.advance(2001);
            console.newline(chunk);
        }
        QVERIFY(QDir().mkpath(home.file(QStringLiteral("LOG"))));
        clock.advance(2001);
        console.newline(QStringLiteral("end"));
        const QByteArray file = home.read(QStringLiteral("LOG/console.txt"));
        QCOMPARE(file.size(), console_window::max_file_backlog);
        QVERIFY(file.endsWith("x\nend"));
    }

    // With the cap lowered to 1000 bytes, 2500 bytes in 25 writes of 100 fill console.txt to the
    // cap twice. Each time the full file becomes console.1.txt and replaces what was there. So the
    // seeded oldest text is gone, console.1.txt holds 1000 bytes, console.txt holds the remaining
    // 500, and LOG holds just these two files.
    void the_file_rolls_over_at_its_cap() {
        test_home home;
        manual_clock clock;
        console_window console(clock);
        // max_file_bytes is a public field that can be lowered before the first write.
        console.max_file_bytes = 1000;
        home.write(QStringLiteral("LOG/console.1.txt"), "the oldest text");
        const QString chunk = QString(99, 'a') + QLatin1Char('\n');
        for (int i = 0; i < 25; ++i) { // 2500 bytes in writes of 100
            clock.advance(2001);
            console.newline(chunk);
        }
        const QByteArray current = home.read(QStringLiteral("LOG/console.txt"));
        const QByteArray older = home.read(QStringLiteral("LOG/console.1.txt"));
        QCOMPARE(current.size(), 500);
        QCOMPARE(older.size(), 1000); // the oldest text is gone
        // Each of the 25 writes counts as one flush, the ones that rolled over included.
        QCOMPARE(console.file_flushes, 25);
        QCOMPARE(QDir(home.file(QStringLiteral("LOG"))).entryList(QDir::Files).size(), 2);
    }

    // console.txt is a symbolic link to a path in another temporary directory. The window must
    // neither create that file nor count a flush. The error appears on screen once, naming that
    // the path "leads outside", while later text still reaches the screen. Once the link is
    // removed, the held "text" and "more" go into a fresh file.
    void no_writing_through_a_link_out_of_the_tree() {
        test_home home;
        QTemporaryDir outside;
        const QString victim = outside.path() + QStringLiteral("/victim");
        QVERIFY(QFile::link(victim, home.file(QStringLiteral("LOG/console.txt"))));
        manual_clock clock;
        console_window console(clock);
        clock.advance(1);
        console.newline(QStringLiteral("text\r\n"));
        QVERIFY(!QFileInfo::exists(victim));
        QCOMPARE(console.file_flushes, 0);
        // The screen says why, once, and goes on.
        clock.advance(2001);
        console.newline(QStringLiteral("more\r\n"));
        clock.advance(300);
        // This empty call, 300 ms after "more" arrived, lets the screen catch up before it is
        // read.
        console.newline(QString());
        const QString screen = console.textEdit->toPlainText();
        QCOMPARE(screen.count(QLatin1String("Console file error: ")), 1);
        QVERIFY(screen.contains(QLatin1String("leads outside")));
        QVERIFY(screen.endsWith(QLatin1String("more\n")));
        QVERIFY(QFile::remove(home.file(QStringLiteral("LOG/console.txt"))));
        clock.advance(2001);
        console.newline(QString());
        QCOMPARE(home.read(QStringLiteral("LOG/console.txt")), QByteArray("text\r\nmore\r\n"));
    }

    // On a real disk that fills up: whole writes only, the screen goes on, and what could not
    // be written follows once there is room.
    void a_full_disk_never_stops_the_screen() {
        // small_disk gives LOG a 16 KiB file system. The test is skipped where that cannot be set
        // up.
        test_home home;
        small_disk disk(home.file(QStringLiteral("LOG")), 16 * 1024);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why_not()));
        manual_clock clock;
        console_window console(clock);
        QFile filler(home.file(QStringLiteral("LOG/filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // 12 KiB of filler leaves about 4 KiB, less than the 30 lines need: 10 lines of 204 bytes
        // plus 20 of 205, 6140 bytes in all.
        QVERIFY(filler.write(QByteArray(12 * 1024, 'f')) > 0);
        filler.close();

        QByteArray all;
        for (int i = 0; i < 30; ++i) {
            const QByteArray line = QByteArray::number(i) + ':' + QByteArray(200, 'x') + "\r\n";
            all += line;
            clock.advance(2001);
            console.newline(QString::fromLatin1(line));
        }
        const QByteArray cut = home.read(QStringLiteral("LOG/console.txt"));
        QVERIFY(cut.size() < all.size());
        // The file must be a prefix of all the text that ends at a line end, so each line-sized
        // write landed whole or not at all. The screen meanwhile shows the last line and the
        // error.
        QVERIFY2(all.startsWith(cut) && cut.endsWith("\r\n"), cut.right(80).constData());
        QVERIFY(console.textEdit->toPlainText().contains(QLatin1String("29:xxx")));
        QVERIFY(console.textEdit->toPlainText().contains(QLatin1String("Console file error: ")));

        QVERIFY(filler.remove());
        clock.advance(2001);
        console.newline(QString());
        // Once the filler is removed, one more write delivers the rest, so the file equals all the
        // text.
        QCOMPARE(home.read(QStringLiteral("LOG/console.txt")), all);
    }
};

QTEST_MAIN(tst_console_window)
#include "tst_console_window.moc"
