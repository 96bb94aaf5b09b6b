// The dial-out's call stepped by hand on a manual clock, with the test playing the modem and
// the logger on a pseudo-terminal linked as COM5: the dialogue, its deadlines, the record
// count rules and the hang-up.

#include "dialout_settings.h"
#include "dialout_test_access.h"
#include "dialout_worker.h"
#include "pty_pair.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>
#include <functional>

namespace {

// Monday 1 January 2024, 11:59:58 UTC (the tests run with TZ=UTC); the default schedule calls
// on Mondays at 12:00:00.
constexpr qint64 start_ms = 1704110398000LL;
// The call moment: 1704110398000 + 2000 = 1704110400000, so each rig starts two seconds of clock
// before the worker should dial.
constexpr qint64 noon_ms = start_ms + 2000;

// A value that single precision holds exactly, so the log shows it as it was sent.
double value_of(int record, int column) {
    // Only quarters are added, so values stay exact in binary; record 101, column 3 gives 101 % 4
    // = 1, so 3 + 0.25 = 3.25, and the cycle repeats every four records.
    return column + (record % 4) * 0.25;
}

// A record line in the logger's layout with the date and time in one field: fields 0 to
// `columns`.
QByteArray record_line(int record, int columns = 40) {
    // For example, record_line(1, 4) gives "1,2024-01-05 10:00:00,12.6,3.25,4.25": field 2 is
    // always 12.6, and value fields run from 3 up to `columns` inclusive.
    QByteArray line = QByteArray::number(record) + ",2024-01-05 10:00:00,12.6";
    for (int j = 3; j <= columns; ++j)
        line += ',' + QByteArray::number(value_of(record, j));
    return line;
}

// The log row of that record.
QByteArray logged_row(int record, int columns = 40) {
    // The expected log row splits date and time into two fields and has no field for the 12.6 that
    // record_line sends, so value_of(record, 3) follows the time directly, e.g.
    // "101,2024-01-05,10:00:00,3.250000,...".
    QByteArray row = QByteArray::number(record) + ",2024-01-05,10:00:00";
    for (int j = 3; j <= columns; ++j)
        row += ',' + QByteArray::number(value_of(record, j), 'f', 6);
    // Log lines end in CR LF and the tests split on '\n', so each expected row keeps its trailing
    // '\r'.
    return row + "\r";
}

// Members are built in declaration order, and each depends on the ones above it: core needs
// variables and clock, remote needs core.records() and clock, and access wraps remote. Reordering
// them would pass unbuilt objects.
struct dialout_rig {
    test_home home;
    // Time moves only when turn() advances it, so every deadline the tests measure is an exact
    // count of turns.
    manual_clock clock{start_ms};
    variable_table variables{default_column_count};
    sdi12_core core{variables, clock};
    dialout_worker remote{core.records(), clock};
    // Gives the tests the worker's record, batch and state, and lets them set those directly.
    dialout_test_access access{remote};
    // The test's end of the pseudo-terminal: take() returns what the worker wrote to the port, and
    // write() feeds replies back to it.
    pty_pair modem;
    // Every printline text, concatenated in order with its own CR LF, so a test can search across
    // line ends.
    QString printed;
    QByteArray sent; // what the recorder sent to the modem

    // With no XML, no settings file is written and the worker runs without one; a data row that
    // reads "<config/>" shows retries then default to 3.
    explicit dialout_rig(const QByteArray& settings_xml = QByteArray()) {
        core.set_log_file_name(QStringLiteral("remote.csv"));
        // No receiver object is given, and the signal is emitted on this thread, so the lambda
        // runs during run_once() and printed is current right after each turn.
        QObject::connect(&remote, &dialout_worker::printline,
                         [this](const QString& t) { printed += t; });
        if (!settings_xml.isEmpty())
            home.write(QStringLiteral("Config/gsmdialout.xml"), settings_xml);
        // A missing pseudo-terminal only warns; the tests then fail at their first expect().
        if (!modem.valid() || !modem.link_as(home.file(QStringLiteral("dev/COM5"))))
            qWarning("no pseudo-terminal");
        // Called last, after the settings file, the port link and the console connection exist;
        // without it the worker stays idle, as idle_until_reconfigured shows.
        remote.reconfigure(dialout_worker::all_bits);
    }

    // One step: the clock advances first so deadlines are checked against the new time, then the
    // worker runs once, then whatever it wrote in that step is added to sent.
    void turn(qint64 ms = 1) {
        clock.advance(ms);
        remote.run_once();
        sent += modem.take();
    }
    // The condition is checked before each turn and once more after the last, so it returns true
    // with no turn when it already holds; 20000 one-millisecond turns are 20 s of clock.
    bool run_until(const std::function<bool()>& condition, int max_turns = 20000) {
        for (int i = 0; i < max_turns; ++i) {
            if (condition())
                return true;
            turn();
        }
        return condition();
    }
    // Runs until the recorder has sent `text`; false when it does not within max_turns.
    bool expect(const QByteArray& text, int max_turns = 20000) {
        // sent holds everything since its last clear, so callers clear it before waiting for a
        // command that could match earlier text.
        const bool ok = run_until([&] { return sent.contains(text); }, max_turns);
        if (!ok)
            qWarning() << "sent instead:" << sent;
        return ok;
    }
    // Clearing sent before writing the reply keeps the next expect() from matching the command
    // just answered.
    bool answer(const QByteArray& command, const QByteArray& reply) {
        if (!expect(command))
            return false;
        sent.clear();
        modem.write(reply);
        return true;
    }
    bool printed_line(const QString& line) const {
        // Splitting on CR LF matches whole lines only, so "LAST_LOG= 100" does not match
        // "LAST_LOG= 1000".
        return printed.split(QStringLiteral("\r\n")).contains(line);
    }
    bool wait_printed(const QString& line, int max_turns = 20000) {
        return run_until([&] { return printed_line(line); }, max_turns);
    }
    // Dials at noon and plays the modem up to the logger's greeting.
    bool connect_call() {
        // The replies echo each command before the result, as a modem with echo on does, so the
        // worker must get past the echo to find OK and CONNECT.
        return answer("ATZ\r\n", "ATZ\r\r\nOK\r\n") &&
               answer("ATDT 555 555555\r\n", "ATDT 555 555555\r\r\nCONNECT 9600\r\n") &&
               answer("\r\nHELLO\r\n", "HI THERE\r\n");
    }
    // The worker asks STARTREC? and then LASTREC?; the answers give the logger's first and last
    // record numbers.
    bool count_call(int start, int last) {
        return answer("STARTREC?\r\n", QByteArray::number(start) + "\r\n") &&
               answer("LASTREC?\r\n", QByteArray::number(last) + "\r\n");
    }
    // Read from the file rather than from the worker, so it shows what the worker has already
    // stored on disk.
    dialout_settings file_settings() const {
        dialout_settings s;
        read_dialout_settings(home.file(QStringLiteral("Config/gsmdialout.xml")), s);
        return s;
    }
    // The name set in the constructor, under the LOG folder of the test home.
    QByteArray log() const { return home.read(QStringLiteral("LOG/remote.csv")); }
};

} // namespace

class tst_dialout_cycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Without reconfigure(), run_once() neither leaves the idle state nor schedules a call.
    void idle_until_reconfigured() {
        test_home home;
        manual_clock clock{start_ms};
        variable_table variables{default_column_count};
        sdi12_core core{variables, clock};
        dialout_worker remote{core.records(), clock};
        QCOMPARE(remote.state(), int(dialout_worker::state_idle));
        for (int i = 0; i < 10; ++i)
            remote.run_once();
        QCOMPARE(remote.state(), int(dialout_worker::state_idle));
        QVERIFY(!remote.next_call().isValid());
    }

    // record 100, logger 50..103: one DOWNLD of 3, then "NO DATA" and the hang-up.
    void a_whole_call() {
        dialout_rig rig("<config record=\"100\" comport=\"5\" columns=\"40\"/>");
        // Within ten turns of reconfigure() the worker has read its settings and reached state 1
        // with the next call set.
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 10));
        QCOMPARE(rig.remote.next_call(), QDateTime::fromMSecsSinceEpoch(noon_ms, Qt::LocalTime));
        QVERIFY(rig.printed_line(QStringLiteral("Next call Mon 1 Jan 2024, 12:00:00")));

        // Nothing happens before the call is due.
        rig.run_until([&] { return rig.clock.utc_ms() >= noon_ms; }, 5000);
        QVERIFY(rig.sent.isEmpty());
        QVERIFY(rig.expect("ATZ\r\n", 10));
        // The console shows what was sent after a '>', following "Connecting.." and an empty line.
        QVERIFY(rig.printed.contains(QLatin1String("Connecting..\r\n\r\n>ATZ\r\n")));

        // The modem gets a second after ATZ.
        const qint64 reset_at = rig.clock.utc_ms();
        // A reply without the echo is accepted as well.
        rig.modem.write("\r\nOK\r\n");
        QVERIFY(rig.expect("ATDT 555 555555\r\n", 2000));
        // The one-second wait after ATZ, measured in 1 ms turns, lands at exactly 1002 ms here, so
        // a change in how the worker steps between states shows up in this line.
        QCOMPARE(rig.clock.utc_ms() - reset_at, 1002);
        rig.sent.clear();
        rig.modem.write("\r\nCONNECT 9600\r\n");
        QVERIFY(rig.answer("\r\nHELLO\r\n", "HI THERE\r\n"));
        QVERIFY(rig.count_call(50, 103));
        // The clock line may take several turns to write, so the test waits for its CR LF before
        // comparing the whole line.
        QVERIFY(rig.expect("CLOCK_UTCS=", 1000));
        QVERIFY(rig.expect("\r\n", 1000));
        // sent was cleared by the last answer of count_call, so it holds only this line, with the
        // manual clock's seconds at that moment.
        QCOMPARE(rig.sent, "CLOCK_UTCS=" + QByteArray::number(rig.clock.utc_seconds()) + "\r\n");
        const qint64 clock_at = rig.clock.utc_ms();
        rig.sent.clear();

        // Two seconds for the logger's clock, then the download.
        QVERIFY(rig.expect("DOWNLD 100 3 40\r\n", 3000));
        // DOWNLD asks from the stored record 100 for 103 - 100 = 3 records with the 40 columns
        // from the settings, and only after more than two seconds for the logger to set its clock.
        QVERIFY(rig.clock.utc_ms() - clock_at > 2000);
        QVERIFY(rig.printed_line(QStringLiteral("LAST_LOG= 100")));
        for (int r = 101; r <= 103; ++r)
            rig.modem.write(record_line(r) + "\r\n");
        // After the three records the count is done again: LAST_LOG is printed twice, first with
        // 100 and then with 103, and then NO DATA.
        QVERIFY(rig.wait_printed(QStringLiteral("NO DATA")));
        QCOMPARE(rig.printed.count(QStringLiteral("LAST_LOG= ")), 2);
        QVERIFY(rig.printed_line(QStringLiteral("LAST_LOG= 103")));
        // Nothing is left to fetch, so the worker aborts and hangs up with "+++" and "ATH" before
        // returning to state 1.
        QVERIFY(rig.wait_printed(QStringLiteral("Abort..")));
        QVERIFY(rig.expect("+++", 3000));
        QVERIFY(rig.expect("ATH", 3000));
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 3000));

        // The record number is in the file after each record; three rows in the log.
        QCOMPARE(rig.access.record(), 103);
        QCOMPARE(rig.file_settings().record, 103);
        const QList<QByteArray> rows = rig.log().split('\n');
        // split('\n') leaves an empty element after the final line end, hence 5 rather than 4.
        QCOMPARE(rows.size(), 5); // header, three records, the empty end
        QVERIFY(rows[0].startsWith("Record,Date,Time,"));
        for (int r = 101; r <= 103; ++r)
            QCOMPARE(rows[r - 100], logged_row(r));
        // The next call: Monday a week later.
        QCOMPARE(rig.remote.next_call(),
                 QDateTime::fromMSecsSinceEpoch(noon_ms + 7 * 86400000LL, Qt::LocalTime));
    }

    // Record 0 and last 12 give requests of min(5, 12 - first): 5, 5 and then 2 records, each from
    // the record stored so far.
    void batches_of_five_until_the_count_is_zero() {
        dialout_rig rig("<config record=\"0\" columns=\"4\"/>");
        QVERIFY(rig.connect_call());
        QVERIFY(rig.count_call(0, 12));
        for (int first : {0, 5, 10}) {
            const int n = qMin(5, 12 - first);
            const QByteArray request =
                "DOWNLD " + QByteArray::number(first) + ' ' + QByteArray::number(n) + " 4\r\n";
            QVERIFY(rig.expect(request, 5000));
            rig.sent.clear();
            for (int r = first + 1; r <= first + n; ++r)
                rig.modem.write(record_line(r, 4) + "\r\n");
            // The worker's record must reach first + n before the file is checked, because the
            // records arrive over several turns.
            QVERIFY(rig.run_until([&] { return rig.access.record() == first + n; }));
            QCOMPARE(rig.file_settings().record, first + n);
        }
        QVERIFY(rig.wait_printed(QStringLiteral("NO DATA")));
        // One header line plus twelve rows.
        QCOMPARE(rig.log().count('\n'), 13);
    }

    void record_count_data() {
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("new_record");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("next_state");
        QTest::addColumn<QStringList>("messages");
        const int batch = dialout_worker::state_batch;
        // Record 100 lies within 50 to 103, so it stays, and the batch is min(5, 103 - 100) = 3.
        QTest::newRow("three to fetch")
            << 100 << 50 << 103 << 100 << 3 << batch << QStringList{"LAST_LOG= 100"};
        // Record 10 is below the logger's first record 20, so a gap is reported and the count
        // jumps to 21, one past that first record.
        QTest::newRow("gap: below the logger's first record")
            << 10 << 20 << 30 << 21 << 5 << batch
            << QStringList{"LAST_LOG= 10", "WARNING - GAP IN LOGFILE"};
        // 6000 - 0 is more than the logger limit, so the count moves to 6000 - 4000 = 2000 and
        // both warnings are printed.
        QTest::newRow("beyond what a logger holds")
            << 0 << 0 << 6000 << 2000 << 5 << batch
            << QStringList{"LAST_LOG= 0", "WARNING - LOGGER LIMIT EXCEEDED",
                           "WARNING - MAX LIMIT EXCEEDED"};
        // 1500 to fetch draws the MAX warning but not the LOGGER one, and the record is left at 0.
        QTest::newRow("more than a call fetches")
            << 0 << 0 << 1500 << 0 << 5 << batch
            << QStringList{"LAST_LOG= 0", "WARNING - MAX LIMIT EXCEEDED"};
        // A difference of exactly 4000 does not trip the LOGGER warning, so that limit applies
        // only above 4000.
        QTest::newRow("exactly 4000") << 0 << 0 << 4000 << 0 << 5 << batch
                                      << QStringList{"LAST_LOG= 0", "WARNING - MAX LIMIT EXCEEDED"};
        QTest::newRow("one to fetch")
            << 102 << 50 << 103 << 102 << 1 << batch << QStringList{"LAST_LOG= 102"};
        // Nothing newer than the stored record: the state goes straight to abort, and there is no
        // batch to check.
        QTest::newRow("nothing new")
            << 103 << 50 << 103 << 103 << 0 << int(dialout_worker::state_abort)
            << QStringList{"LAST_LOG= 103", "NO DATA"};
        // A stored record of 120, above the logger's last of 103, restarts the count from the
        // logger's first record, 50, and the state goes back to counting.
        QTest::newRow("a reset logger")
            << 120 << 50 << 103 << 50 << 0 << int(dialout_worker::state_count)
            << QStringList{"LAST_LOG= 120", "ERROR - RESTARTING LOG"};
    }
    // Drives one counting step with no port at all: the record and the logger's bounds are set
    // directly, then a single run_once() is checked.
    void record_count() {
        QFETCH(int, record);
        QFETCH(int, start);
        QFETCH(int, last);
        QFETCH(int, new_record);
        QFETCH(int, batch);
        QFETCH(int, next_state);
        QFETCH(QStringList, messages);
        test_home home;
        manual_clock clock{start_ms};
        variable_table variables{default_column_count};
        sdi12_core core{variables, clock};
        dialout_worker remote{core.records(), clock};
        dialout_test_access access{remote};
        QStringList printed;
        QObject::connect(&remote, &dialout_worker::printline,
                         [&](const QString& t) { printed << t.chopped(2); });
        access.set_record(record);
        access.start_record() = start;
        access.last_record() = last;
        // The state is set last, so the one run_once() counts with the values above.
        access.set_state(dialout_worker::state_count);
        remote.run_once();
        QCOMPARE(printed, messages);
        QCOMPARE(access.record(), new_record);
        QCOMPARE(remote.state(), next_state);
        // The rows that end the count have no batch, so their batch column is 0 and is not
        // checked.
        if (batch > 0)
            QCOMPARE(access.batch(), batch);
    }

    // A logger that was reset holds fewer records than were fetched: the count starts again
    // from its first record, which is kept in the file at once.
    void restart_when_the_record_exceeds_the_last() {
        // 120 is above the logger's last record of 103.
        dialout_rig rig("<config record=\"120\" columns=\"4\"/>");
        QVERIFY(rig.connect_call());
        QVERIFY(rig.count_call(50, 103));
        QVERIFY(rig.wait_printed(QStringLiteral("ERROR - RESTARTING LOG"), 5000));
        // The restart is in the file before any record comes, so a call cut off now asks again
        // from 50.
        QCOMPARE(rig.file_settings().record, 50);
        // From 50 with 53 records left, the batch is capped at 5.
        QVERIFY(rig.expect("DOWNLD 50 5 4\r\n", 100));
        // One LAST_LOG line for 120 before the restart and one for 50 after it.
        QCOMPARE(rig.printed.count(QStringLiteral("LAST_LOG= ")), 2);
    }

    // 120 s after dialling without CONNECT: abort, "+++" 2 s later, "ATH" 2 s after that, the
    // port closed 2 s after that and the next call scheduled.
    void no_connect_hangs_up_in_two_second_steps() {
        // No retries, so the failure goes straight back to the weekly schedule.
        dialout_rig rig("<config retries=\"0\"/>");
        QVERIFY(rig.expect("ATDT 555 555555\r\n", 5000));
        const qint64 dialled = rig.clock.utc_ms();
        rig.sent.clear();
        QVERIFY(rig.wait_printed(QStringLiteral("Abort.."), 130000));
        // The 120 s deadline plus two turns of stepping.
        QCOMPARE(rig.clock.utc_ms() - dialled, 120002);
        QVERIFY(rig.printed.contains(QLatin1String("Abort..\r\n\r\n")));
        const qint64 aborted = rig.clock.utc_ms();
        QVERIFY(rig.expect("+++", 5000));
        QCOMPARE(rig.clock.utc_ms() - aborted, 2003);
        QCOMPARE(rig.sent, QByteArray("+++"));
        const qint64 escaped = rig.clock.utc_ms();
        QVERIFY(rig.expect("ATH", 5000));
        QCOMPARE(rig.clock.utc_ms() - escaped, 2002);
        // sent was not cleared after "+++", so this shows "ATH" right after it with no line end.
        QCOMPARE(rig.sent, QByteArray("+++ATH")); // no line end after ATH
        const qint64 hung_up = rig.clock.utc_ms();
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 5000));
        QCOMPARE(rig.clock.utc_ms() - hung_up, 2003);
        QCOMPARE(rig.remote.next_call(),
                 QDateTime::fromMSecsSinceEpoch(noon_ms + 7 * 86400000LL, Qt::LocalTime));
    }

    // Each row gives the prompt the worker sends last and the state in which it then waits for the
    // logger's answer.
    void silent_logger_aborts_after_a_minute_data() {
        QTest::addColumn<QByteArray>("awaited");
        QTest::addColumn<int>("state");
        QTest::newRow("HI THERE") << QByteArray("\r\nHELLO\r\n")
                                  << int(dialout_worker::state_wait_hello);
        QTest::newRow("STARTREC?")
            << QByteArray("STARTREC?\r\n") << int(dialout_worker::state_wait_start);
        QTest::newRow("LASTREC?") << QByteArray("LASTREC?\r\n")
                                  << int(dialout_worker::state_wait_last);
    }
    void silent_logger_aborts_after_a_minute() {
        QFETCH(QByteArray, awaited);
        QFETCH(int, state);
        dialout_rig rig;
        QVERIFY(rig.answer("ATZ\r\n", "\r\nOK\r\n"));
        QVERIFY(rig.answer("ATDT 555 555555\r\n", "\r\nCONNECT 9600\r\n"));
        // Each earlier step is answered so the call stops at the prompt under test.
        if (state != dialout_worker::state_wait_hello)
            QVERIFY(rig.answer("\r\nHELLO\r\n", "HI THERE\r\n"));
        if (state == dialout_worker::state_wait_last)
            QVERIFY(rig.answer("STARTREC?\r\n", "1\r\n"));
        QVERIFY(rig.expect(awaited, 5000));
        QCOMPARE(rig.remote.state(), state);
        const qint64 asked = rig.clock.utc_ms();
        QVERIFY(rig.wait_printed(QStringLiteral("Abort.."), 70000));
        // Each wait is one minute from the prompt, plus two turns of stepping.
        QCOMPARE(rig.clock.utc_ms() - asked, 60002);
    }

    // A call that fails says why, once it has hung up, and is tried again 10 minutes after.
    void a_failed_call_says_why_data() {
        // 0 leaves the dial unanswered, 1 answers BUSY, 2 connects but never answers HELLO, and 3
        // and 4 send two records, after which 3 goes silent and 4 sends NO CARRIER.
        QTest::addColumn<int>("stage"); // how far the call gets
        QTest::addColumn<QString>("why");
        QTest::newRow("no answer to the dial") << 0 << "no CONNECT within 120 s";
        QTest::newRow("the line busy") << 1 << "the modem answered BUSY";
        QTest::newRow("a silent logger") << 2 << "logger did not answer HELLO";
        QTest::newRow("silence after two records") << 3 << "line dropped after 2 records";
        QTest::newRow("NO CARRIER after two records") << 4 << "line dropped after 2 records";
    }
    void a_failed_call_says_why() {
        QFETCH(int, stage);
        QFETCH(QString, why);
        dialout_rig rig("<config record=\"0\" columns=\"4\"/>");
        QVERIFY(rig.answer("ATZ\r\n", "\r\nOK\r\n"));
        if (stage == 1)
            QVERIFY(rig.answer("ATDT 555 555555\r\n", "\r\nBUSY\r\n"));
        if (stage >= 2)
            QVERIFY(rig.answer("ATDT 555 555555\r\n", "\r\nCONNECT 9600\r\n"));
        if (stage >= 3) {
            QVERIFY(rig.answer("\r\nHELLO\r\n", "HI THERE\r\n"));
            QVERIFY(rig.count_call(0, 5));
            QVERIFY(rig.answer("DOWNLD 0 5 4\r\n",
                               record_line(0, 4) + "\r\n" + record_line(1, 4) + "\r\n"));
            QVERIFY(rig.run_until([&] { return rig.access.record() == 2; }));
        }
        if (stage == 4)
            rig.modem.write("\r\nNO CARRIER\r\n");
        const QString failed = QStringLiteral("Call failed: ") + why + QStringLiteral("; ");
        // 200000 turns are 200 s, enough for the 120 s dial deadline or the one-minute silence
        // plus the hang-up steps.
        QVERIFY(rig.run_until([&] { return rig.printed.contains(failed); }, 200000));
        QCOMPARE(rig.printed.count(QLatin1String("Call failed")), 1);
        // Said after the hang-up, with when the next try comes.
        QVERIFY(rig.printed.indexOf(QLatin1String(">ATH")) < rig.printed.indexOf(failed));
        // run_until stops in the turn that printed the message, so the clock then plus ten minutes
        // is the retry time the message must show.
        const QDateTime retry = QDateTime::fromMSecsSinceEpoch(rig.clock.utc_ms() + 600000);
        QVERIFY2(rig.printed.contains(failed + QStringLiteral("trying again at ") +
                                      retry.toString(QStringLiteral("hh:mm:ss")) +
                                      QStringLiteral(" (1 of 3)\r\n")),
                 qPrintable(rig.printed));
        // The worker waits for the retry in the same state 1 as for a scheduled call.
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 10));
        QCOMPARE(rig.remote.next_call(), retry);
        // Not before.
        rig.sent.clear();
        // 5999 turns of 100 ms are 599.9 s, just short of the ten minutes, so nothing may be sent
        // yet.
        for (int i = 0; i < 5999; ++i)
            rig.turn(100);
        QVERIFY(rig.sent.isEmpty());
        QVERIFY(rig.expect("ATZ\r\n", 5000));
    }

    // Tried again at most as often as the settings say (three by default); then the schedule
    // takes over.
    void a_failed_call_is_tried_again_at_most_three_times() {
        // With no retries attribute the default of three applies.
        dialout_rig rig("<config record=\"0\" columns=\"4\"/>");
        auto busy_call = [&] {
            return rig.answer("ATZ\r\n", "\r\nOK\r\n") &&
                   rig.answer("ATDT 555 555555\r\n", "\r\nBUSY\r\n");
        };
        // Ten minutes go by in steps of a tenth of a second.
        auto wait_for_call = [&] {
            // 6100 turns of 100 ms are 610 s, past the ten-minute retry; the loop stops as soon as
            // the worker reaches state 2, the state the next busy_call then drives.
            for (int i = 0; i < 6100 && rig.remote.state() != 2; ++i)
                rig.turn(100);
            return rig.remote.state() == 2;
        };
        QVERIFY(busy_call());
        // After each failure the worker waits in state 1 and prints its count as "(n of 3)".
        for (int retry = 1; retry <= 3; ++retry) {
            QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 20000));
            QVERIFY(rig.printed.contains(QStringLiteral("(%1 of 3)\r\n").arg(retry)));
            QVERIFY(wait_for_call());
            QVERIFY(busy_call());
        }
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 20000));
        // The fourth failure, after the third retry, prints the schedule line instead of a retry
        // time, with the next call a week after the first noon.
        QVERIFY(rig.printed.contains(QLatin1String(
            "Call failed: the modem answered BUSY; tried again 3 times, the schedule takes "
            "over\r\nNext call Mon 8 Jan 2024, 12:00:00\r\n")));
        // The first call and its three retries.
        QCOMPARE(rig.printed.count(QLatin1String("Call failed")), 4);
        QCOMPARE(rig.remote.next_call(),
                 QDateTime::fromMSecsSinceEpoch(noon_ms + 7 * 86400000LL, Qt::LocalTime));
    }

    void retries_come_from_the_settings_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("retries");
        QTest::newRow("none in the file") << QByteArray("<config/>") << 3;
        QTest::newRow("never") << QByteArray("<config retries=\"0\"/>") << 0;
        QTest::newRow("five") << QByteArray("<config retries=\"5\"/>") << 5;
        // 99 is capped at 10.
        QTest::newRow("beyond ten") << QByteArray("<config retries=\"99\"/>") << 10;
    }
    void retries_come_from_the_settings() {
        QFETCH(QByteArray, xml);
        QFETCH(int, retries);
        dialout_rig rig(xml);
        // Within ten turns of the reconfigure the settings file has been read.
        QVERIFY(rig.run_until([&] { return rig.remote.settings_read(); }, 10));
        QCOMPARE(rig.remote.settings().retries, retries);
        // write_settings() returns 0 here and stores the value as read, so the file then holds the
        // capped 10 rather than 99.
        QCOMPARE(rig.remote.write_settings(), 0);
        QCOMPARE(rig.file_settings().retries, retries);
    }

    // Only record 1 of the three requested arrives, then the line goes silent.
    void a_logger_that_stops_mid_download_is_hung_up_on() {
        dialout_rig rig("<config record=\"0\" columns=\"4\"/>");
        QVERIFY(rig.connect_call());
        QVERIFY(rig.count_call(0, 3));
        QVERIFY(rig.expect("DOWNLD 0 3 4\r\n", 5000));
        rig.modem.write(record_line(1, 4) + "\r\n");
        QVERIFY(rig.run_until([&] { return rig.access.record() == 1; }));
        const qint64 stored = rig.clock.utc_ms();
        QVERIFY(rig.wait_printed(QStringLiteral("Abort.."), 70000));
        // The one-minute silence counts from the last record stored, not from the DOWNLD request.
        QCOMPARE(rig.clock.utc_ms() - stored, 60002); // a minute after the last record
        QCOMPARE(rig.file_settings().record, 1);
    }

    // Half a record (a noisy line) or the modem's "NO CARRIER" is not a record: storing it
    // would log wrong values and count a record that never came. The call ends there, and the
    // next one asks again from the last record stored.
    void a_line_that_is_not_a_whole_record_ends_the_call_data() {
        QTest::addColumn<QByteArray>("line");
        // The first 20 bytes of record 2 are "2,2024-01-05 10:00:0", cut off inside the time
        // field.
        QTest::newRow("cut in the middle") << record_line(2, 4).left(20);
        QTest::newRow("no carrier") << QByteArray("NO CARRIER");
        QTest::newRow("no record number") << QByteArray("x2,2024-01-05 10:00:00,12.6,1,2");
    }
    void a_line_that_is_not_a_whole_record_ends_the_call() {
        QFETCH(QByteArray, line);
        dialout_rig rig("<config record=\"0\" columns=\"4\"/>");
        QVERIFY(rig.connect_call());
        QVERIFY(rig.count_call(0, 3));
        QVERIFY(rig.expect("DOWNLD 0 3 4\r\n", 5000));
        // Record 3 follows the bad line but must not be stored, because the call ends at the bad
        // line.
        rig.modem.write(record_line(1, 4) + "\r\n" + line + "\r\n" + record_line(3, 4) + "\r\n");
        QVERIFY(rig.wait_printed(QStringLiteral("WARNING - INCOMPLETE RECORD")));
        QVERIFY(rig.wait_printed(QStringLiteral("Abort..")));
        rig.run_until([&] { return rig.remote.state() == 1; });
        // Only record 1 reached the file, so the next call starts from there.
        QCOMPARE(rig.file_settings().record, 1);
        QCOMPARE(rig.log().count('\n'), 2); // header and record 1
    }

    // A reschedule in the middle of the dial.
    void reconfigure_closes_the_port_without_hanging_up() {
        dialout_rig rig;
        QVERIFY(rig.expect("ATDT 555 555555\r\n", 5000));
        rig.sent.clear();
        rig.remote.reconfigure(dialout_worker::reschedule);
        rig.turn();
        // The first turn after reschedule moves to scheduling, the next to waiting for the call,
        // with no "+++" or "ATH" sent over 5000 more turns.
        QCOMPARE(rig.remote.state(), int(dialout_worker::state_schedule));
        rig.turn();
        QCOMPARE(rig.remote.state(), int(dialout_worker::state_wait_call));
        rig.run_until([] { return false; }, 5000);
        QVERIFY(!rig.printed.contains(QLatin1String("Abort")));
        QVERIFY(rig.sent.isEmpty());
        // Noon has passed, so the next call is the following Monday.
        QCOMPARE(rig.remote.next_call(),
                 QDateTime::fromMSecsSinceEpoch(noon_ms + 7 * 86400000LL, Qt::LocalTime));
    }

    void go_idle_ends_the_calls() {
        dialout_rig rig;
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 10));
        // go_idle() from the wait for a call: the worker sends nothing, stays idle for 5000 turns
        // and clears its next call.
        rig.remote.go_idle();
        rig.run_until([] { return false; }, 5000);
        QCOMPARE(rig.remote.state(), int(dialout_worker::state_idle));
        QVERIFY(rig.sent.isEmpty());
        QVERIFY(!rig.remote.next_call().isValid());
    }

    // The port is opened at each call: one that cannot be opened is reported, the call runs
    // into its CONNECT deadline, and the next call is scheduled.
    void a_port_that_cannot_be_opened() {
        // COM7 is made a link to a path that does not exist, so opening the port fails.
        dialout_rig rig("<config comport=\"7\" retries=\"0\"/>");
        // QFile::link(target, link) makes dev/COM7 point at no/such/device.
        QVERIFY(QFile::link(rig.home.file(QStringLiteral("no/such/device")),
                            rig.home.file(QStringLiteral("dev/COM7"))));
        QVERIFY(rig.wait_printed(QStringLiteral("File Error 2"), 5000));
        // The dial line may already be on the console when the error shows, or follow later;
        // either way it is printed though the port never opened.
        QVERIFY(rig.printed_line(QStringLiteral(">ATDT 555 555555\r\n")) ||
                rig.run_until([&] { return rig.printed.contains(QLatin1String(">ATDT")); }));
        // With nothing to answer, the call runs into the 120 s CONNECT deadline.
        QVERIFY(rig.wait_printed(QStringLiteral("Abort.."), 130000));
        QVERIFY(rig.run_until([&] { return rig.remote.state() == 1; }, 10000));
        QCOMPARE(rig.remote.next_call(),
                 QDateTime::fromMSecsSinceEpoch(noon_ms + 7 * 86400000LL, Qt::LocalTime));
    }

    void a_schedule_without_a_call_says_so_once() {
        // Seven zeros select no day, so no call can be scheduled.
        dialout_rig rig("<config days=\"0000000\"/>");
        rig.run_until([] { return false; }, 100);
        QCOMPARE(rig.remote.state(), int(dialout_worker::state_wait_call));
        QVERIFY(!rig.remote.next_call().isValid());
        // The message appears only once in 100 turns, not once per turn.
        QCOMPARE(rig.printed.count(QStringLiteral("No call scheduled: no day is selected\r\n")), 1);
        // Each reschedule prints it once more.
        rig.remote.reconfigure(dialout_worker::reschedule);
        rig.run_until([] { return false; }, 100);
        QCOMPARE(rig.printed.count(QStringLiteral("No call scheduled")), 2);
        QVERIFY(rig.sent.isEmpty());
    }

    // A number hand-edited into the file that does not fit the send buffer is not cut.
    void a_phone_number_too_long_is_not_dialled() {
        // 261 bytes, one more than the 260 the message says fit.
        const QByteArray dial(261, '1');
        dialout_rig rig("<config dial=\"" + dial + "\"/>");
        QVERIFY(rig.wait_printed(QStringLiteral("Phone number too long: 260 bytes fit"), 5000));
        QVERIFY(!rig.sent.contains("ATDT"));
        QVERIFY(rig.wait_printed(QStringLiteral("Abort..")));
        // dial_fits() holds the same limit: 260 bytes fit, 261 do not.
        QVERIFY(!dialout_worker::dial_fits(QString::fromLatin1(dial)));
        QVERIFY(dialout_worker::dial_fits(QString::fromLatin1(dial.left(260))));
    }

    void received_text_on_the_console() {
        dialout_rig rig;
        QVERIFY(rig.expect("ATZ\r\n", 5000));
        // Cleared so that only the modem's reply is compared.
        rig.printed.clear();
        rig.modem.write("\r\nOK\r\n");
        rig.run_until([&] { return rig.printed.contains(QLatin1String("K")); }, 100);
        rig.run_until([] { return false; }, 10);
        // The leading CR LF of the reply is not printed, so the console shows OK once with one CR
        // LF.
        QCOMPARE(rig.printed, QStringLiteral("OK\r\n")); // characters as they come, CR LF once
    }

    // 8 × 1000 + 191 = 8191 'x' bytes, with no line end, sent in nine pieces.
    void overflow_empties_the_line() {
        dialout_rig rig;
        QVERIFY(rig.answer("ATZ\r\n", "\r\nOK\r\n"));
        QVERIFY(rig.expect("ATDT", 5000));
        // In pieces that the terminal takes at once.
        for (int piece = 0; piece < 9; ++piece) {
            rig.modem.write(QByteArray(piece < 8 ? 1000 : 191, 'x'));
            // 600 turns per piece let the worker read each piece before the next comes.
            rig.run_until([] { return false; }, 600);
        }
        // The worker prints the characters as they come, so an 'x' stands right before the
        // overflow message.
        QVERIFY(rig.run_until(
            [&] { return rig.printed.contains(QLatin1String("xInput Overflow Error\r\n")); },
            1000));
        // After the overflow the line is emptied, so this CONNECT is read on its own and the call
        // goes on to HELLO.
        rig.modem.write("CONNECT\r\n");
        QVERIFY(rig.expect("HELLO", 100));
    }
};

QTEST_MAIN(tst_dialout_cycle)
#include "tst_dialout_cycle.moc"
