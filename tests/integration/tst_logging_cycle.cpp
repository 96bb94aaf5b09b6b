// Logging cycles driven by hand against a loopback peer: the program runs, replies are awaited
// and retried, records are written on the interval grid, and the files say what was measured.

#include "budget_file.h"
#include "core_driver.h"
#include "loopback_peer.h"
#include "resume_state.h"
#include "status_texts.h"
#include "test_home.h"
#include "variable_table.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <limits>
#include <thread>

namespace {

// 12 Dec 2023 10:20:30 UTC (the tests run with TZ=UTC)
constexpr qint64 start_ms = 1702376430000LL;

// Gives each test its own home tree, loopback peer, hand-driven core and a spy on end_of_log.
// Members are built in declaration order, so drv exists before records takes the address of
// drv.core. Tests read records.count() as the number of records written so far, because
// wait_record and run_records stop on that count.
struct logging_rig {
    test_home home;
    loopback_peer peer;
    core_driver drv;
    QSignalSpy records{&drv.core, &sdi12_core::end_of_log};

    // Sets up the core without starting it, so a test can still change the table, the files or the
    // program before start() or resume_logging(). An interval of 60 gives the minute grid that
    // most of the expected times below assume.
    explicit logging_rig(const QStringList& program, int interval = 60) {
        // Rows 3 and 4 are the fourth and fifth columns, after number, date and time. That is why
        // every header reads "Record,Date,Time,Level,Temp,".
        drv.variables.with([](QVector<var_itm>& t) {
            t[3].name = QStringLiteral("Level");
            t[4].name = QStringLiteral("Temp");
        });
        // Set before anything reads the clock, so the first record of a cycle started at once is
        // stamped 10:20:30.
        drv.clock.set_utc_ms(start_ms);
        // Comm mode 5 with the peer's host:port text puts the link on the loopback socket, as in
        // the link tests. Commands then reach the peer with a leading "%".
        drv.core.CommMode = 5;
        drv.core.LogInterval = interval;
        drv.core.set_port_text(peer.port_text());
        drv.core.set_log_file_name(QStringLiteral("test.csv"));
        // As if the program came from a description of a two-value device at D.
        drv.core.devices.with([&](sdi12_core::device_model& d) {
            d.log_program = program;
            d.list[0].cfg_file = QStringLiteral("test.xml");
            d.list[0].start_col = 3;
            d.list[0].cells = 2;
        });
    }

    // The first turn opens the connection the peer must accept. The after_turn hook then holds
    // each turn until the peer has every byte the core has sent so far, so a later take_received
    // sees all output up to that turn. A failed accept is recorded by QVERIFY, but only this
    // helper returns early.
    void start() {
        drv.core.start_stop_logging(1);
        drv.run_turns(1);
        QVERIFY(peer.accept());
        drv.after_turn = [this] { peer.wait_for_total(drv.access.bytes_sent()); };
    }

    // Runs until the core has sent `command` (with its "%" marker); false if it never does.
    bool expect(const QByteArray& command, int max_turns = 5000) {
        // Received bytes are collected over all turns, because a command can arrive split or
        // behind earlier commands.
        QByteArray got;
        const bool ok = drv.run_until(
            [&] {
                got += peer.take_received();
                return got.contains('%' + command);
            },
            max_turns);
        // On failure, everything that did arrive is printed, so a wrong or missing command shows
        // up in the test log.
        if (!ok)
            qWarning() << "sent instead:" << got;
        return ok;
    }
    // Sends the reply only once the command has been seen. A reply sent earlier would be read
    // while the core is not yet waiting for it.
    bool answer(const QByteArray& command, const QByteArray& reply, int max_turns = 5000) {
        if (!expect(command, max_turns))
            return false;
        send(reply);
        return true;
    }
    // The core reads what was sent before the clock moves on, however busy the machine is.
    void send(const QByteArray& bytes) {
        // The count is taken before sending, so the loop waits for exactly these bytes, even when
        // earlier input is still counted.
        const quint64 before = drv.access.bytes_received();
        peer.send(bytes);
        QElapsedTimer waited;
        waited.start();
        // Steps the core with run_once until it has counted every byte just sent. The 10 s
        // wall-clock limit keeps a lost byte from hanging the test; the core then simply runs on
        // without it.
        while (drv.access.bytes_received() < before + quint64(bytes.size()) &&
               waited.elapsed() < 10000)
            drv.core.run_once();
    }
    // n is the total count since the rig was made, not a count of new records.
    bool wait_record(int n, int max_turns = 20000) {
        return drv.run_until([&] { return records.count() >= n; }, max_turns);
    }
    // Reads the log as raw bytes, so CR LF line ends and any NUL bytes are compared exactly.
    QByteArray log() const { return home.read(QStringLiteral("LOG/test.csv")); }

    // Runs until n records were written, noting the monotonic time of each record.
    QVector<qint64> record_times;
    // Gives each record counted since the last call the current monotonic time. Records that come
    // between two calls share one time, so a caller must call this on every turn, as run_records
    // and clock_steps do.
    void note_records() {
        while (record_times.size() < records.count())
            record_times << drv.clock.monotonic_ms();
    }
    // Calls note_records on every turn, so record_times gets one entry per record, taken on the
    // turn it appeared.
    bool run_records(int n, int max_turns = 200000) {
        return drv.run_until(
            [&] {
                note_records();
                return record_times.size() >= n;
            },
            max_turns);
    }
    // Counts console lines that begin with the given text, so a message with a varying tail can be
    // counted by its fixed opening.
    int count_console(const QString& start) const {
        const QStringList lines = drv.lines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(start); }));
    }
};

// The record lines of a log (no headers), split into number and time of day.
struct record_line {
    int number;
    QString time;
};
// Turns a log into (number, time) pairs. For "0,12 Dec 2023, 10:20:30,1.5,-0.25\r", trimming drops
// the CR. The comma split gives "0", "12 Dec 2023" and " 10:20:30", so the pair is 0 and
// "10:20:30". The date holds no comma, which keeps the time at field 2.
QVector<record_line> record_lines(const QByteArray& log) {
    QVector<record_line> lines;
    for (const QByteArray& l : log.split('\n')) {
        // Skips the empty piece after the last LF, and every header, so a file with several
        // headers still yields only records.
        if (l.isEmpty() || l.startsWith("Record"))
            continue;
        const QList<QByteArray> fields = l.trimmed().split(',');
        lines.push_back({fields.at(0).toInt(), QString::fromLatin1(fields.at(2).trimmed())});
    }
    return lines;
}

// CELL 3 points the values at column 3. 0M! starts a measurement and 0D0! fetches it, so an
// acknowledgement "00002" (address 0, 000 s, 2 values) leads straight to the data command.
const QStringList two_value_program = {QStringLiteral("CELL 3"), QStringLiteral("0M!"),
                                       QStringLiteral("0D0!")};

} // namespace

// Every test and every data row builds its own rig. The log, the state files and the clock
// therefore start fresh each time.
class tst_logging_cycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The log keeps the number the sensor sent: as many decimals as it has, at least six. A
    // formula's result has six, or more where six would print a value that is not 0 as 0.
    void the_log_has_the_decimals_the_sensor_sent_data() {
        // Each row pairs the value as the sensor sends it with the text the log must hold. The
        // formula is set on row 5, the column after Level and Temp.
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<QString>("formula"); // in column F
        QTest::addColumn<QByteArray>("computed");
        // Seven decimals are sent and all seven are logged. 1/3 is a formula result with a
        // non-zero leading digit, so it keeps six decimals.
        QTest::newRow("below a millionth") << QByteArray("+.0000004") << QByteArray("0.0000004")
                                           << "=1/3" << QByteArray("0.333333");
        // D*0 gives exactly zero, which prints with six decimals. The extra-decimals rule applies
        // only to a value that is not 0.
        QTest::newRow("a seventh decimal") << QByteArray("+1.2345678") << QByteArray("1.2345678")
                                           << "=D*0" << QByteArray("0.000000");
        // The sensor's two decimals are padded to six. 0.0000002 would print as 0.000000 with six,
        // so it gets seven.
        QTest::newRow("two decimals") << QByteArray("+20.46") << QByteArray("20.460000")
                                      << "=0.0000002" << QByteArray("0.0000002");
        // -3 divided by 1e9 is -0.000000003, which needs nine decimals before its digit shows.
        QTest::newRow("no decimals") << QByteArray("-3") << QByteArray("-3.000000")
                                     << "=D/1000000000" << QByteArray("-0.000000003");
        // The exponent form +12E-9 is written out as nine decimals in the log. Multiplying back by
        // 1e9 gives 12, shown with six decimals.
        QTest::newRow("an exponent") << QByteArray("+12E-9") << QByteArray("0.000000012")
                                     << "=D*1000000000" << QByteArray("12.000000");
    }
    // The acknowledgement "00001" announces one value, so Temp stays nan. The record line holds
    // number 0, the start time, the sent value, nan and the formula's result.
    void the_log_has_the_decimals_the_sensor_sent() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, logged);
        QFETCH(QString, formula);
        QFETCH(QByteArray, computed);
        logging_rig rig(two_value_program);
        rig.drv.variables.with([&](QVector<var_itm>& t) { t[5].formula = formula; });
        rig.start();
        QVERIFY(rig.answer("0M!", "00001\r\n"));
        QVERIFY(rig.answer("0D0!", "0" + sent + "\r\n"));
        QVERIFY(rig.wait_record(1));
        // value(1) is the first line after the header; trimmed drops its CR before the compare.
        QCOMPARE(rig.log().split('\n').value(1).trimmed(),
                 "0,12 Dec 2023, 10:20:30," + logged + ",nan," + computed);
    }

    // Follows one cycle from the first record through the wait for the grid point, a second cycle,
    // a stop and a restart, and checks the log, the current-values file, the Current columns and
    // the status line at each stage.
    void records_on_the_grid_with_header_and_current_values() {
        logging_rig rig(two_value_program);
        rig.start();
        QVERIFY(rig.answer("0M!", "00002\r\n"));
        QVERIFY(rig.answer("0D0!", "0+1.5-0.25\r\n"));
        QVERIFY(rig.wait_record(1));
        QCOMPARE(rig.log(), QByteArray("Record,Date,Time,Level,Temp,\r\n"
                                       "0,12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"));
        // The current-values file holds only the latest record line, with no header.
        QCOMPARE(rig.home.read(QStringLiteral("temp/orva_current.txt")),
                 QByteArray("0,12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"));
        // Column 0 shows 1 while the record written was numbered 0, so it shows the count of
        // records so far.
        QCOMPARE(rig.drv.core.column_text(0), QStringLiteral("1"));
        QCOMPARE(rig.drv.core.column_text(1), QStringLiteral("Tue, 12 Dec 2023"));
        QCOMPARE(rig.drv.core.column_text(2), QStringLiteral("10:20:30"));
        // With a 60 s interval the next record is due at the next whole minute. 10:20:30 plus 30 s
        // is 10:21:00, not 10:21:30.
        QCOMPARE(rig.drv.access.next_log_time(), start_ms / 1000 + 30); // 10:21:00
        // The status line: the record just written, and the grid point of the next one (not
        // the start plus the interval).
        QCOMPARE(
            status_text(rig.drv.core, status_kind::status_line),
            QStringLiteral("Logging Y      Current record:0 at: 10:20:30      Next Log 10:21:00"));

        // Nothing happens until the grid point; then the next cycle, without a header.
        rig.drv.clock.advance(29000);
        // Moves to just short of 10:21:00 and runs a little more. An empty receive buffer proves
        // no command goes out before the grid point.
        rig.drv.run_turns(500);
        QVERIFY(rig.peer.take_received().isEmpty());
        // The 2000-turn limit makes the second cycle start close to the grid point, not merely at
        // some later time.
        QVERIFY(rig.answer("0M!", "00002\r\n", 2000));
        QVERIFY(rig.answer("0D0!", "0+1.51-0.25\r\n"));
        QVERIFY(rig.wait_record(2));
        QVERIFY(rig.log().endsWith("\r\n1,12 Dec 2023, 10:21:00,1.510000,-0.250000\r\n"));
        // The second record is appended under the existing header.
        QCOMPARE(rig.log().count("Record"), 1);
        QCOMPARE(rig.home.read(QStringLiteral("temp/orva_current.txt")),
                 QByteArray("1,12 Dec 2023, 10:21:00,1.510000,-0.250000\r\n"));
        QCOMPARE(
            status_text(rig.drv.core, status_kind::status_line),
            QStringLiteral("Logging Y      Current record:1 at: 10:21:00      Next Log 10:22:00"));

        // After a stop, the status line shows the time of the last record, 10:21:00.
        rig.drv.core.start_stop_logging(0);
        rig.drv.run_turns(1);
        QCOMPARE(status_text(rig.drv.core, status_kind::status_line),
                 QStringLiteral("Logging N     Stopped at 10:21:00"));

        // Starting again appends a new header and numbers from 0.
        rig.drv.core.start_stop_logging(1);
        QVERIFY(rig.answer("0M!", "00002\r\n"));
        QVERIFY(rig.answer("0D0!", "0+2-1\r\n"));
        QVERIFY(rig.wait_record(3));
        QVERIFY(rig.log().endsWith(
            "Record,Date,Time,Level,Temp,\r\n0,12 Dec 2023, 10:21:00,2.000000,-1.000000\r\n"));
    }

    // WAITRESP makes the core wait after the acknowledgement for the service request or the ready
    // time, instead of asking for data at once.
    void ready_time_and_service_request() {
        logging_rig rig({QStringLiteral("CELL 3"), QStringLiteral("0M!"),
                         QStringLiteral("WAITRESP"), QStringLiteral("0D0!")});
        rig.start();
        // The reply "00101" behind the echoed "0M!" means address 0, 010 seconds, one value. It is
        // parsed past the echo, which the ready_secs check of 10 confirms.
        QVERIFY(rig.answer("0M!", "0M!00101\r\n")); // with the command echoed before the reply
        rig.drv.run_turns(20);
        QCOMPARE(rig.drv.access.ready_secs(), 10);
        QCOMPARE(rig.drv.access.step(), 106);
        // Runs for a time still short of the 10 s ready time. The step must not change, and no
        // data command may go out while no service request has come.
        rig.drv.run_turns(5000); // no service request yet: still waiting, nothing sent
        QCOMPARE(rig.drv.access.step(), 106);
        // A service request is the address alone on a line. It ends the wait early, and 0D0!
        // follows.
        rig.send("0\r\n");
        QVERIFY(rig.answer("0D0!", "0+7\r\n"));
        QVERIFY(rig.wait_record(1));
        QVERIFY(rig.log().endsWith(",7.000000,nan\r\n"));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("WAITRESP TIMEOUT")), 0);
    }

    // The system clock set forward during a long measurement (NTP after a night offline) does
    // not end the wait: the wait and its watchdog run on the monotonic clock.
    void a_clock_step_does_not_cut_a_measurement_short() {
        // An acknowledgement of "00451" announces 45 s. A one-hour jump of the wall clock would be
        // far past that if the wait were timed on wall-clock time.
        logging_rig rig({QStringLiteral("CELL 3"), QStringLiteral("0M!"),
                         QStringLiteral("WAITRESP"), QStringLiteral("0D0!")});
        rig.start();
        QVERIFY(rig.answer("0M!", "00451\r\n"));
        rig.drv.run_turns(20);
        QCOMPARE(rig.drv.access.step(), 106);
        // Only the wall clock moves here; the monotonic clock that times the wait stays where it
        // was.
        rig.drv.clock.set_utc_ms(rig.drv.clock.utc_ms() + 3600 * 1000);
        rig.drv.run_turns(5000);
        QCOMPARE(rig.drv.access.step(), 106);
        rig.send("0\r\n");
        QVERIFY(rig.answer("0D0!", "0+7\r\n"));
        QVERIFY(rig.wait_record(1));
        QVERIFY(rig.log().endsWith(",7.000000,nan\r\n"));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("TIMEOUT")), 0);
    }

    void missing_service_request_times_out_at_the_ready_time() {
        // "00021" announces 2 s and no service request is ever sent. 0D0! must still come within
        // 3000 turns, after exactly one WAITRESP TIMEOUT line.
        logging_rig rig({QStringLiteral("CELL 3"), QStringLiteral("0M!"),
                         QStringLiteral("WAITRESP"), QStringLiteral("0D0!")});
        rig.start();
        QVERIFY(rig.answer("0M!", "00021\r\n"));
        QVERIFY(rig.answer("0D0!", "0+3\r\n", 3000));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("WAITRESP TIMEOUT")), 1);
        QVERIFY(rig.wait_record(1));
    }

    // The table is given a value of 4.25 beforehand, so a record that reused an old value would
    // show it instead of nan.
    void silent_sensor_is_asked_five_times_and_its_values_are_missing() {
        logging_rig rig(two_value_program);
        rig.drv.variables.with([](QVector<var_itm>& t) { t[3].value = 4.25; });
        rig.start();
        // The higher turn limit leaves room for five unanswered commands and their waits before
        // the cycle gives up and writes the record.
        QVERIFY(rig.wait_record(1, 60000));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("RETRY-M")), 4);
        QCOMPARE(rig.drv.count_lines(QStringLiteral("No reply to 0M!")), 1);
        const QByteArray sent = rig.peer.take_received();
        // One first try plus four RETRY-M lines makes five sends of 0M!.
        QCOMPARE(sent.count("%0M!"), 5);
        // Asking for data without a measurement would give old values, or none.
        QCOMPARE(sent.count("%0D0!"), 0);
        // Never an old value or 0: the record says the values did not come.
        QCOMPARE(rig.log(), QByteArray("Record,Date,Time,Level,Temp,\r\n"
                                       "0,12 Dec 2023, 10:20:30,nan,nan\r\n"));
        QCOMPARE(rig.drv.core.column_text(3), QStringLiteral("nan"));
        // The health counters match the console: one timeout for the whole command, and one retry
        // for each RETRY-M line.
        QCOMPARE(rig.drv.core.health(0).timeouts, 1);
        QCOMPARE(rig.drv.core.health(0).retries, 4);
    }

    // The four characters of "0000" arrive one per pace and the rest comes last. Four gaps of 200
    // turns add up to about 800, which ends within the longest-reply limit. Four gaps of 400 add
    // up to about 1600, which goes past it, so the command is sent again.
    void every_character_extends_the_wait_up_to_the_longest_reply_data() {
        QTest::addColumn<int>("pace_ms");
        QTest::addColumn<int>("retries");
        QTest::newRow("slow but within the longest reply") << 200 << 0;
        QTest::newRow("still coming after the longest reply") << 400 << 1;
    }
    void every_character_extends_the_wait_up_to_the_longest_reply() {
        QFETCH(int, pace_ms);
        QFETCH(int, retries);
        logging_rig rig(two_value_program);
        rig.start();
        QVERIFY(rig.expect("0M!"));
        // A QByteArray built from the literal holds four characters, with no terminator, so the
        // loop sends exactly four single bytes.
        for (char c : QByteArray("0000")) { // a slow reply: one character every pace_ms
            rig.send(QByteArray(1, c));
            rig.drv.run_turns(pace_ms);
        }
        rig.send("2\r\n");
        // Only the row that runs past the limit expects 0M! a second time; the other goes straight
        // on to 0D0!.
        if (retries > 0) // the command goes again; its reply comes at once this time
            QVERIFY(rig.answer("0M!", "00002\r\n"));
        QVERIFY(rig.answer("0D0!", "0+1+2\r\n"));
        QVERIFY(rig.wait_record(1));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("RETRY-M")), retries);
        QVERIFY(rig.log().endsWith(",1.000000,2.000000\r\n"));
    }

    void garbage_and_overlong_input_do_not_stop_logging() {
        logging_rig rig(two_value_program);
        rig.start();
        QVERIFY(rig.expect("0M!"));
        // 300 bytes with no line end go past the receive buffer, as in the link test with 251
        // bytes. The first cycle therefore ends with unanswered commands but still writes its
        // record.
        rig.send(QByteArray(300, '#')); // no line end at all
        QVERIFY(rig.wait_record(1, 60000));
        QVERIFY(rig.drv.printed.count(QLatin1String("Input Overflow Error")) >=
                1);               // follows the echoed garbage
        // Clears the first cycle's commands, so the next expect can only match a command of the
        // second cycle.
        rig.peer.take_received(); // the first cycle's commands
        rig.drv.clock.advance(60000);
        QVERIFY(rig.answer("0M!", "00002\r\n", 2000));
        QVERIFY(rig.answer("0D0!", "0+9+8\r\n"));
        QVERIFY(rig.wait_record(2));
        QVERIFY(rig.log().endsWith(",9.000000,8.000000\r\n"));
    }

    void concurrent_section_resumes_at_its_own_ready_time() {
        // "100301" from 1C! means address 1, 003 seconds, 01 value. While that section waits, the
        // core runs 2M! and 2D0! for device 2 and comes back for 1D0! when the 3 s are up.
        logging_rig rig({QStringLiteral("1C!"), QStringLiteral("CELL 3"), QStringLiteral("1D0!"),
                         QStringLiteral("START"), QStringLiteral("CELL 4"), QStringLiteral("2M!"),
                         QStringLiteral("2D0!")});
        rig.start();
        const qint64 started = rig.drv.clock.utc_ms();
        QVERIFY(rig.answer("1C!", "100301\r\n")); // ready in 3 s
        // The section is suspended: the next device is read meanwhile.
        QVERIFY(rig.answer("2M!", "20001\r\n"));
        QVERIFY(rig.answer("2D0!", "2+20\r\n"));
        rig.drv.run_turns(2000);
        QCOMPARE(rig.drv.access.step(), 160);
        QVERIFY(!rig.peer.take_received().contains("1D0!"));
        // No record yet, because the first device's section has not finished.
        QCOMPARE(rig.records.count(), 0);
        // 3 s and the margin after the acknowledgement, not 30 s.
        QVERIFY(rig.answer("1D0!", "1+10\r\n", 2000));
        // Time on the wall clock from the start to the moment 1D0! was seen. It must lie between
        // the 3 s announced and 600 ms after that.
        const qint64 asked = rig.drv.clock.utc_ms() - started;
        QVERIFY2(asked >= 3000 && asked <= 3000 + 600, qPrintable(QString::number(asked)));
        QVERIFY(rig.wait_record(1));
        QVERIFY(rig.log().endsWith(",10.000000,20.000000\r\n"));
    }

    void a_silent_concurrent_sensor_is_given_up_like_any_other() {
        // A silent C! command is retried four times, like an M command, and the record is still
        // written with nan values.
        logging_rig rig(
            QStringList{QStringLiteral("1C!"), QStringLiteral("CELL 3"), QStringLiteral("1D0!")});
        rig.start();
        QVERIFY(rig.wait_record(1, 40000));
        QCOMPARE(rig.drv.count_lines(QStringLiteral("RETRY-M")), 4);
        QCOMPARE(rig.drv.count_lines(QStringLiteral("**TIMEOUT ERROR")), 0);
        QVERIFY(rig.log().endsWith(",nan,nan\r\n"));
    }

    // Each row gives the interval, when the single-step cycle ends, and the expected next grid
    // point in seconds.
    void next_cycle_starts_on_the_grid_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("end_offset_s"); // when the cycle ends, from 10:20:30
        QTest::addColumn<qint64>("next");
        const qint64 t0 = start_ms / 1000;
        // The cycle ends at 10:20:35, and the next whole minute is 10:21:00, which is t0 + 30.
        QTest::newRow("minute grid") << 60 << 5 << t0 + 30;            // 10:20:35 -> 10:21:00
        // The cycle ends at 10:20:45, after the 10:20:40 point, so the next point is 10:20:50,
        // which is t0 + 20.
        QTest::newRow("overrun skips a point") << 10 << 15 << t0 + 20; // 10:20:45 -> 10:20:50
        // From 10:20:30 to 11:00:00 is 39 min 30 s, which is 2370 s.
        QTest::newRow("hour grid") << 3600 << 0 << t0 + 2370;          // -> 11:00:00
        // Zero and negative intervals both fall back to the minute grid, and the console says the
        // setting is not usable.
        QTest::newRow("zero interval logs each minute") << 0 << 0 << t0 + 30;
        QTest::newRow("negative interval too") << -5 << 0 << t0 + 30;
    }
    void next_cycle_starts_on_the_grid() {
        QFETCH(int, interval);
        QFETCH(int, end_offset_s);
        QFETCH(qint64, next);
        logging_rig rig({QStringLiteral("DLY 1")}, interval);
        rig.start();
        // Moving the clock forward stands for a cycle lasting end_offset_s seconds before the
        // record ends it.
        rig.drv.clock.advance(end_offset_s * 1000);
        QVERIFY(rig.wait_record(1));
        QCOMPARE(rig.drv.access.next_log_time(), next);
        if (interval <= 0)
            QVERIFY(rig.drv.printed.contains(QLatin1String("is not usable")));
    }

    // Every grid point is a record or a console line: a cycle that runs over points says which.
    void a_cycle_longer_than_the_interval_says_what_it_skipped_data() {
        // Each row gives the cycle length and a wall-clock step inside the cycle, at an interval
        // of 10 s.
        QTest::addColumn<int>("cycle_s"); // how long the cycle from 10:20:30 takes, at 10 s
        QTest::addColumn<int>("step_s");  // the wall clock set forward within it
        QTest::addColumn<QString>("said");
        QTest::newRow("within the interval") << 5 << 0 << QString();
        // The 15 s cycle ends at 10:20:45. One point, 10:20:40, is passed, and the next is
        // 10:20:50.
        QTest::newRow("one point run over")
            << 15 << 0
            << QStringLiteral("The cycle of 10:20:30 took 15 s, longer than the logging interval "
                              "of 10 s: 1 record not taken; the next record is taken at 10:20:50");
        // The 38 s cycle ends at 10:21:08. It passes 10:20:40, 10:20:50 and 10:21:00, three
        // points, and the next is 10:21:10.
        QTest::newRow("three points run over")
            << 38 << 0
            << QStringLiteral("The cycle of 10:20:30 took 38 s, longer than the logging interval "
                              "of 10 s: 3 records not taken; the next record is taken at 10:21:10");
        // A 120 s forward step gets the clock-step line, not a line about skipped points.
        QTest::newRow("a clock step says it instead") << 5 << 120 << QString();
    }
    void a_cycle_longer_than_the_interval_says_what_it_skipped() {
        QFETCH(int, cycle_s);
        QFETCH(int, step_s);
        QFETCH(QString, said);
        logging_rig rig({QStringLiteral("DLY 1")}, 10);
        rig.start();
        // advance stands for the time the cycle takes. set_utc_ms then moves only the wall clock,
        // by step_s.
        rig.drv.clock.advance(cycle_s * 1000);
        rig.drv.clock.set_utc_ms(rig.drv.clock.utc_ms() + step_s * 1000);
        QVERIFY(rig.wait_record(1));
        // Counts the skip message by its middle text, so no row can get it twice or get it when it
        // expects none.
        const int skip_lines = rig.drv.printed.count(QLatin1String("longer than the logging"));
        QCOMPARE(skip_lines, said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QCOMPARE(rig.drv.count_lines(said), 1);
        if (step_s != 0)
            QVERIFY(rig.drv.printed.contains(QLatin1String("System clock stepped forward")));
    }

    // A resumed run continues the file it finds: numbers go on from its last whole record and
    // no second header is written; a line cut short by the stop is ended first and kept.
    void resume_continues_the_log_file_data() {
        // kept is the exact start the log must have before the new record; next is the number that
        // record must get.
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("kept"); // the file before the new record
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("headers");
        const QByteArray header = "Record,Date,Time,Level,Temp,\r\n";
        // Builds a header and the records 0 to 41, so a resume must carry on with 42.
        QByteArray records = header;
        for (int i = 0; i <= 41; ++i)
            records += QByteArray::number(i) + ",12 Dec 2023, 10:00:00,1.500000,2.000000\r\n";
        QTest::newRow("after record 41") << records << records << 42 << 1;
        // The cut line is ended with CR LF and kept. It is not a whole record, so the new record
        // is numbered 42 again.
        QTest::newRow("cut in record 42")
            << records + "42,12 Dec 2023, 10:" << records + "42,12 Dec 2023, 10:\r\n"
            << 42 << 1;
        // The trailing NUL bytes are dropped, leaving the file up to record 41.
        QTest::newRow("zeros of a power cut")
            << records + QByteArray(2048, '\0') << records << 42 << 1;
        QTest::newRow("header only") << header << header << 0 << 1;
        // A null array means no file is written at all. The resumed log then starts with its own
        // header and record 0.
        QTest::newRow("no file yet") << QByteArray() << QByteArray() << 0 << 1;
    }
    void resume_continues_the_log_file() {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, kept);
        QFETCH(int, next);
        QFETCH(int, headers);
        logging_rig rig(two_value_program);
        if (!existing.isNull())
            rig.home.write(QStringLiteral("LOG/test.csv"), existing);
        // resume_logging takes the place of start(), so the peer's accept is done here by hand.
        rig.drv.core.resume_logging();
        rig.drv.run_turns(1);
        QVERIFY(rig.peer.accept());
        QVERIFY(rig.answer("0M!", "00002\r\n"));
        QVERIFY(rig.answer("0D0!", "0+1.5-0.25\r\n"));
        QVERIFY(rig.wait_record(1));
        const QByteArray log = rig.log();
        QVERIFY2(log.startsWith(kept), log.constData());
        QVERIFY2(log.endsWith("\r\n" + QByteArray::number(next) +
                              ",12 Dec 2023, 10:20:30,1.500000,-0.250000\r\n"),
                 log.constData());
        QCOMPARE(int(log.count("Record,Date,Time,")), headers);
        // Column 0 shows the count of records, one more than the number just written.
        QCOMPARE(rig.drv.core.column_text(0), QString::number(next + 1));
        QVERIFY(rig.drv.printed.contains(
            QStringLiteral("Resuming logging after a restart: test.csv continues with record %1")
                .arg(next)));
        QCOMPARE(read_resume_state().logging, true);
    }

    // A resume mends a cut log end only inside the tree: a log file that is a link out of it is
    // left as it is (the log writer then refuses it and says so).
    void resume_mends_no_file_out_of_the_tree() {
        // The log file is a link to a file outside the tree. The bytes of the outside file,
        // including its NULs, must still be unchanged after the resume.
        QTemporaryDir outside;
        const QString victim = outside.path() + QStringLiteral("/victim");
        const QByteArray precious = QByteArray("7,cut short") + QByteArray(16, '\0');
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(precious);
        }
        // An empty program is enough, since nothing is sent before the resume looks at the file.
        logging_rig rig({});
        QVERIFY(QFile::link(victim, rig.home.file(QStringLiteral("LOG/test.csv"))));
        rig.drv.core.resume_logging();
        rig.drv.run_turns(1);
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), precious);
        QVERIFY2(!rig.drv.printed.contains(QLatin1String("was cut off")),
                 qPrintable(rig.drv.printed));
    }

    // The state file follows logging: on at a start, off at a stop; a request of the user (a
    // scan) only pauses logging, so a restart during it would still resume.
    void state_file_follows_starts_and_stops() {
        // Before any start the state file says not logging.
        logging_rig rig({QStringLiteral("DLY 1")});
        QCOMPARE(read_resume_state().logging, false);
        rig.start();
        resume_state state = read_resume_state();
        QCOMPARE(state.logging, true);
        QCOMPARE(state.file, QStringLiteral("test.csv"));
        // The change time is stored in whole seconds of the wall clock.
        QCOMPARE(state.changed, start_ms / 1000);
        rig.drv.core.start_stop_logging(0);
        rig.drv.run_turns(1);
        QCOMPARE(read_resume_state().logging, false);

        rig.drv.core.start_stop_logging(1);
        rig.drv.run_turns(1);
        QCOMPARE(read_resume_state().logging, true);
        // A pause of 1 is given before start_scan, and the mode name checks that the scan really
        // began.
        rig.drv.core.ScanPause = 1;
        rig.drv.core.start_scan();
        rig.drv.run_turns(2);
        QCOMPARE(rig.drv.core.mode_name(), QStringLiteral("SCANNING"));
        QCOMPARE(read_resume_state().logging, true);
    }

    void unwritable_files_are_reported_and_the_cycle_goes_on() {
        logging_rig rig({QStringLiteral("DLY 1")});
        // With both folders gone, neither file can be written. The record counter still moves to
        // 1, so the cycle finished.
        QVERIFY(QDir(rig.home.file(QStringLiteral("LOG"))).removeRecursively());
        QVERIFY(QDir(rig.home.file(QStringLiteral("temp"))).removeRecursively());
        rig.start();
        QVERIFY(rig.wait_record(1));
        QVERIFY2(rig.drv.printed.contains(QLatin1String("Log file error: ") +
                                          rig.home.file(QStringLiteral("LOG/test.csv"))),
                 qPrintable(rig.drv.printed));
        QVERIFY(rig.drv.printed.contains(QLatin1String("Current-values file error: ")));
        QCOMPARE(rig.drv.core.record_counter(), 1);
    }

    // A LOG folder that fills up and is freed while logging at 1 s: the status line and the
    // console say so, the counter and the current-values file go on, and in the end the log has
    // every record, whole and in order.
    void a_full_disk_loses_no_record() {
        // The budget disk lets the log writer write only as many bytes as room allows. After that,
        // writes fail the way a full disk would.
        budget_disk disk;
        logging_rig rig({QStringLiteral("DLY 1")}, 1);
        rig.drv.access.log_writer().set_file_maker(disk.maker());
        disk.room = 150; // the header and a few records
        rig.start();
        // Twelve records at 1 s put the last one at 10:20:41, which is 10:20:30 plus 11 s.
        QVERIFY(rig.run_records(12));
        const QString status = status_text(rig.drv.core, status_kind::status_line);
        QVERIFY2(status.startsWith(QLatin1String("Logging Y      Current record:11 at: ")),
                 qPrintable(status));
        // The status line counts the records that could not be written yet, and only one console
        // line reports the error, not one for each record.
        QVERIFY2(QRegularExpression(QStringLiteral("      Log file error: disk full - \\d+ "
                                                   "records waiting$"))
                     .match(status)
                     .hasMatch(),
                 qPrintable(status));
        QCOMPARE(rig.count_console(QStringLiteral("Log file error: ")), 1);
        QCOMPARE(rig.home.read(QStringLiteral("temp/orva_current.txt")),
                 QByteArray("11,12 Dec 2023, 10:20:41,nan,nan\r\n"));
        // The log does not end in a half-written line, even though the disk filled up.
        QVERIFY(rig.log().endsWith("\r\n"));

        // Freeing the room lets the records that waited go in ahead of the new ones.
        disk.room = budget_disk::plenty;
        QVERIFY(rig.run_records(14));
        QVERIFY(
            !status_text(rig.drv.core, status_kind::status_line).contains(QLatin1String("error")));
        QCOMPARE(rig.count_console(QStringLiteral("Log file written again: ")), 1);
        const QByteArray log = rig.log();
        QVERIFY(log.startsWith("Record,Date,Time,Level,Temp,\r\n"));
        QCOMPARE(log.count("Record"), 1);
        const QVector<record_line> lines = record_lines(log);
        QCOMPARE(lines.size(), 14);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines.at(i).number, i);
            // Record i must carry 10:20:30 plus i seconds. ISODate prints a QTime as HH:mm:ss, the
            // same form as the log.
            QCOMPARE(lines.at(i).time, QTime(10, 20, 30).addSecs(i).toString(Qt::ISODate));
        }
    }

    // A request of the user takes the bus from logging only until it has its answer: the log
    // goes on in the same file, without a second header, numbered on; the status line and the
    // console say so meanwhile, and a restart meanwhile would still resume.
    void a_request_pauses_logging_until_it_is_answered_data() {
        // Both a scan and a single command take the bus away from logging.
        QTest::addColumn<QString>("request");
        QTest::newRow("scan") << "scan";
        QTest::newRow("command") << "command";
    }
    void a_request_pauses_logging_until_it_is_answered() {
        QFETCH(QString, request);
        logging_rig rig({QStringLiteral("DLY 1")}, 1);
        // A pause of 5 on the scan, with a 1 s interval, keeps the scan going across at least one
        // grid point.
        rig.drv.core.ScanPause = 5;
        rig.start();
        QVERIFY(rig.run_records(2));
        if (request == QLatin1String("scan"))
            rig.drv.core.start_scan();
        else
            rig.drv.core.do_cmd(QStringLiteral("0I!"));
        rig.drv.run_turns(1);
        QCOMPARE(status_text(rig.drv.core, status_kind::status_line),
                 QStringLiteral("Logging paused: ") + request);
        QCOMPARE(rig.count_console(QStringLiteral("Logging paused for the ") + request), 1);
        QVERIFY(read_resume_state().logging);
        // Runs until the core is back in logging mode, which ends the pause.
        QVERIFY(rig.drv.run_until(
            [&] { return rig.drv.core.mode.load() == sdi12_core::mode_logging; }, 200000));
        QCOMPARE(rig.count_console(QStringLiteral("Logging resumed after the ") + request +
                                   QStringLiteral(", next record at ")),
                 1);
        QVERIFY(rig.run_records(4));
        const QByteArray log = rig.log();
        QCOMPARE(log.count("Record"), 1);
        const QVector<record_line> lines = record_lines(log);
        // Four records with one header, numbered 0 to 3 without a gap, show the log went on in the
        // same file.
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).number, i);
        QVERIFY(status_text(rig.drv.core, status_kind::status_line)
                    .startsWith(QLatin1String("Logging Y      Current record:3 at: ")));
        QVERIFY(read_resume_state().logging);
    }

    // Room 0 means none of the three records can be written while logging.
    void stopping_gives_waiting_records_another_chance() {
        budget_disk disk;
        logging_rig rig({QStringLiteral("DLY 1")}, 1);
        rig.drv.access.log_writer().set_file_maker(disk.maker());
        disk.room = 0;
        rig.start();
        QVERIFY(rig.run_records(3));
        // Room is given back before the stop, so the stop itself writes the records that waited.
        disk.room = budget_disk::plenty;
        rig.drv.core.start_stop_logging(0);
        rig.drv.run_turns(1);
        QCOMPARE(record_lines(rig.log()).size(), 3);
        // The stop time is the third record's time, 10:20:32.
        QCOMPARE(status_text(rig.drv.core, status_kind::status_line),
                 QStringLiteral("Logging N     Stopped at 10:20:32"));
    }

    // Records that can't be written when logging stops (the log file read-only, the disk full)
    // are kept in a spool file beside the log and go into the log first at the next start; when
    // even the spool can't be written, the console says how many are lost.
    void waiting_records_are_kept_over_a_stop_data() {
        QTest::addColumn<bool>("spool_writable");
        QTest::newRow("the log file alone can't be written") << true;
        QTest::newRow("nothing can be written") << false;
    }
    // The file maker decides which writes fail. The log path always goes to the budget disk, which
    // has room 0. Other paths, such as the spool, get a plain QFile only when spool_writable is
    // set.
    void waiting_records_are_kept_over_a_stop() {
        QFETCH(bool, spool_writable);
        budget_disk disk;
        logging_rig rig({QStringLiteral("DLY 1")}, 1);
        const QString log_path = rig.home.file(QStringLiteral("LOG/test.csv"));
        const QString spool = rig.home.file(QStringLiteral("LOG/test.csv.waiting"));
        rig.drv.access.log_writer().set_file_maker(
            [&](const QString& path) -> std::unique_ptr<QFile> {
                if (spool_writable && path != log_path)
                    return std::make_unique<QFile>(path);
                return std::make_unique<budget_disk::file>(path, disk);
            });
        disk.room = 0;
        rig.start();
        QVERIFY(rig.run_records(3));
        rig.drv.core.start_stop_logging(0);
        rig.drv.run_turns(1);
        if (!spool_writable) {
            QCOMPARE(
                rig.count_console(QStringLiteral("3 records waiting for %1 are lost: %2 cannot "
                                                 "be written either: ")
                                      .arg(log_path, spool)),
                1);
            // When the spool write fails, no spool file is left behind, and the lost records are
            // counted on the console.
            QVERIFY(!QFileInfo::exists(spool));
            return;
        }
        QCOMPARE(rig.count_console(QStringLiteral("3 records waiting for %1 are kept in %2 and go "
                                                  "into the log at the next start")
                                       .arg(log_path, spool)),
                 1);
        const QByteArray kept = rig.home.read(QStringLiteral("LOG/test.csv.waiting"));
        // The spool keeps the records as log lines, header first, from record 0 at the start time.
        QVERIFY(kept.startsWith("Record,Date,Time,Level,Temp,\r\n0,12 Dec 2023, 10:20:30,"));
        QCOMPARE(record_lines(kept).size(), 3);
        QVERIFY(!QFileInfo::exists(log_path) || rig.log().isEmpty());

        // At the next start the spool goes into the log first and is then removed.
        disk.room = budget_disk::plenty;
        rig.drv.core.start_stop_logging(1);
        QVERIFY(rig.run_records(4));
        QCOMPARE(
            rig.count_console(
                QStringLiteral("3 records kept at the last stop appended to %1").arg(log_path)),
            1);
        QVERIFY(!QFileInfo::exists(spool));
        const QByteArray log = rig.log();
        // The new run adds its own header after the spooled records and numbers again from 0, so
        // this log holds two headers.
        QVERIFY2(log.startsWith(kept + "Record,Date,Time,Level,Temp,\r\n0,"), log.constData());
        QCOMPARE(record_lines(log).size(), 4);
    }

    void external_records_wait_with_the_others() {
        budget_disk disk;
        logging_rig rig({});
        rig.drv.access.log_writer().set_file_maker(disk.maker());
        rig.drv.variables.with([](QVector<var_itm>& t) {
            // Rows 0 to 2 carry the record's number, date and time as texts, as given by the
            // caller.
            t[0].value_text = QStringLiteral("7");
            t[1].value_text = QStringLiteral("12 Dec 2023");
            t[2].value_text = QStringLiteral(" 10:20:30");
        });
        disk.room = 0;
        // A return of 1 means the record was kept waiting; the counter still counts it.
        QCOMPARE(rig.drv.core.write_external_record(3), 1);
        QCOMPARE(rig.drv.core.record_counter(), 1);
        disk.room = budget_disk::plenty;
        // With room again, the waiting record and the new one are both written, in that order, and
        // the call returns 0.
        QCOMPARE(rig.drv.core.write_external_record(3), 0);
        QCOMPARE(rig.log(), QByteArray("Record,Date,Time,Level,\r\n7,12 Dec 2023, 10:20:30,0.000000"
                                       "\r\n7,12 Dec 2023, 10:20:30,0.000000\r\n"));
    }

    void a_log_moved_away_starts_again_with_a_header() {
        logging_rig rig({QStringLiteral("DLY 1")}, 1);
        rig.start();
        QVERIFY(rig.run_records(2));
        // Renaming the log while logging stands for a log moved away from under the writer.
        QVERIFY(QFile::rename(rig.home.file(QStringLiteral("LOG/test.csv")),
                              rig.home.file(QStringLiteral("LOG/rotated.csv"))));
        QVERIFY(rig.run_records(3));
        // The writer makes a new file with a header, and numbering carries on at 2.
        QCOMPARE(rig.log(),
                 QByteArray("Record,Date,Time,Level,Temp,\r\n2,12 Dec 2023, 10:20:32,nan,nan\r\n"));
    }

    void no_file_is_written_through_a_link_out_of_the_tree_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("log file") << "LOG/test.csv";
        QTest::newRow("current-values file") << "temp/orva_current.txt";
    }
    void no_file_is_written_through_a_link_out_of_the_tree() {
        QFETCH(QString, planted);
        QTemporaryDir outside;
        const QString victim = outside.path() + QStringLiteral("/victim");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious\n");
        }
        logging_rig rig({});
        // The planted link points outside the tree. Two writes must leave the outside file and the
        // link itself as they were, while the counter still counts both records.
        QVERIFY(QFile::link(victim, rig.home.file(planted)));
        rig.drv.access.write_log_record(3);
        rig.drv.access.write_log_record(3);
        QCOMPARE(rig.drv.core.record_counter(), 2);
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious\n"));
        QVERIFY(QFileInfo(rig.home.file(planted)).isSymLink()); // not replaced either
        QVERIFY2(rig.drv.printed.contains(QLatin1String("leads outside")),
                 qPrintable(rig.drv.printed));
    }

    // The wall clock is set while logging on a 10 s grid (records at 10:20:30 and 10:20:40).
    void clock_steps_data() {
        // Each row gives a grid, how long the cycle takes, when and by how much the wall clock is
        // set, the console line, the logged times and the longest allowed gap on the monotonic
        // clock.
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("program_ms");  // how long a cycle takes
        QTest::addColumn<int>("step_at_ms");  // when the clock is set, from the first record
        QTest::addColumn<int>("step_ms");     // by how much
        QTest::addColumn<QString>("message"); // the console line, or "" for none
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<int>("max_gap_ms"); // between two records, on the monotonic clock
        // At 13 s the wall clock reads 10:20:43; set back 60 s it reads 10:19:43. The next 10 s
        // point is 10:19:50, and the gap stays 10 s on the monotonic clock.
        QTest::newRow("back a minute")
            << 10 << 0 << 13000 << -60000
            << "System clock stepped back by 60 s; the next record is taken at 10:19:50"
            << QStringList{"10:20:30", "10:20:40", "10:19:50", "10:20:00"} << 10000;
        // 10:20:43 plus 3600 s is 11:20:43, so the next point is 11:20:50.
        QTest::newRow("forward an hour")
            << 10 << 0 << 13000 << 3600000
            << "System clock stepped forward by 3600 s; the next record is taken at 11:20:50"
            << QStringList{"10:20:30", "10:20:40", "11:20:50", "11:21:00"} << 10000;
        QTest::newRow("back during a cycle")
            << 10 << 3000 << 11000 << -60000
            << "System clock stepped back by 60 s; the next record is taken at 10:19:50"
            << QStringList{"10:20:30", "10:20:40", "10:19:50", "10:20:00"} << 10000;
        // At 3.5 s the wall clock reads 10:20:33.5; set back an hour it reads 09:20:33.5, so the
        // next 1 s point is 09:20:34.
        QTest::newRow("back an hour at 1 s")
            << 1 << 0 << 3500 << -3600000
            << "System clock stepped back by 3600 s; the next record is taken at 09:20:34"
            << QStringList{"10:20:30", "10:20:31", "10:20:32", "10:20:33", "09:20:34", "09:20:35"}
            << 1000;
        // Below the size of a step: no message, and the grid is kept.
        QTest::newRow("back a second") << 10 << 0 << 13000 << -1000 << ""
                                       << QStringList{"10:20:30", "10:20:40", "10:20:50"} << 11000;
    }
    void clock_steps() {
        QFETCH(int, interval);
        QFETCH(int, program_ms);
        QFETCH(int, step_at_ms);
        QFETCH(int, step_ms);
        QFETCH(QString, message);
        QFETCH(QStringList, times);
        QFETCH(int, max_gap_ms);
        // qMax keeps a program of at least DLY 1 when program_ms is 0, so every row has a step to
        // run.
        logging_rig rig({QStringLiteral("DLY %1").arg(qMax(program_ms, 1))}, interval);
        rig.start();
        // Counted from the monotonic time at the start, so step_at_ms is not shifted by any
        // wall-clock setting.
        const qint64 start = rig.drv.clock.monotonic_ms();
        QVERIFY(rig.drv.run_until([&] {
            rig.note_records();
            return rig.drv.clock.monotonic_ms() - start >= step_at_ms;
        }));
        // The step is added to whatever the wall clock reads by then, so its effect is the same in
        // every row.
        rig.drv.clock.set_utc_ms(rig.drv.clock.utc_ms() + step_ms);
        QVERIFY(rig.run_records(times.size()));

        QCOMPARE(rig.count_console(QStringLiteral("System clock stepped")),
                 message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(rig.count_console(message), 1);
        const QVector<record_line> lines = record_lines(rig.log());
        QStringList logged;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines.at(i).number, i); // each number once, in order
            logged << lines.at(i).time;
        }
        QCOMPARE(logged, times);
        // 50 ms is allowed on top of max_gap_ms, because record_times is taken on the turn each
        // record is seen.
        for (int i = 1; i < rig.record_times.size(); ++i)
            QVERIFY2(rig.record_times.at(i) - rig.record_times.at(i - 1) <= max_gap_ms + 50,
                     qPrintable(QStringLiteral("gap before record %1: %2 ms")
                                    .arg(i)
                                    .arg(rig.record_times.at(i) - rig.record_times.at(i - 1))));
    }

    // A record up to column 241 is refused with a Column Error. No file is written and the counter
    // stays at 0.
    void column_beyond_240_is_not_written() {
        logging_rig rig({});
        rig.drv.access.write_log_record(241);
        QCOMPARE(rig.drv.count_lines(QStringLiteral("Column Error")), 1);
        QVERIFY(rig.log().isEmpty());
        QCOMPARE(rig.drv.core.record_counter(), 0);
        // write_external_record refuses column 201 with -1 and prints the same Column Error line
        // again.
        QCOMPARE(rig.drv.core.write_external_record(201), -1);
        QCOMPARE(rig.drv.count_lines(QStringLiteral("Column Error")), 2);
    }

    void record_formats_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("field");
        // Values with non-zero leading digits get exactly six decimals, even when the double
        // carries more.
        QTest::newRow("double precision") << 123456.789 << QByteArray(",123456.789000");
        QTest::newRow("negative") << -0.5 << QByteArray(",-0.500000");
        // 0.0000004 with six decimals would read 0.000000, so a seventh is added.
        QTest::newRow("small: as many decimals as make it non-zero")
            << 0.0000004 << QByteArray(",0.0000004");
        QTest::newRow("large") << 1e12 << QByteArray(",1000000000000.000000");
        // A missing value is NaN and prints as nan; infinity prints as inf.
        QTest::newRow("missing") << std::numeric_limits<double>::quiet_NaN() << QByteArray(",nan");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QByteArray(",inf");
    }
    void record_formats() {
        QFETCH(double, value);
        QFETCH(QByteArray, field);
        logging_rig rig({});
        rig.drv.variables.with([&](QVector<var_itm>& t) { t[3].value = value; });
        rig.drv.access.write_log_record(3);
        QVERIFY2(rig.log().endsWith(field + "\r\n"), rig.log().constData());
    }

    // What the sensor sent is what the log says, with its decimals, at least six; the Current
    // column shows up to six.
    void reply_values_are_logged_as_sent_data() {
        // logged is the log's text, at least six decimals; shown is the Current column, at most
        // six, with trailing zeros dropped.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<QString>("shown"); // in the Current column
        QTest::newRow("two decimals")
            << QByteArray("0+20.46") << QByteArray("20.460000") << "20.46";
        QTest::newRow("one decimal")
            << QByteArray("0+1013.7") << QByteArray("1013.700000") << "1013.7";
        QTest::newRow("frequency")
            << QByteArray("0+2487.3456") << QByteArray("2487.345600") << "2487.3456";
        QTest::newRow("smallest") << QByteArray("0-0.000001") << QByteArray("-0.000001")
                                  << "-0.000001";
        QTest::newRow("ten digits")
            << QByteArray("0+123456789.5") << QByteArray("123456789.500000") << "123456789.5";
        // 1.5E3 is written out in full, 1500 with six decimals, and shown as 1500.
        QTest::newRow("exponent") << QByteArray("0+1.5E3") << QByteArray("1500.000000") << "1500";
        QTest::newRow("zero") << QByteArray("0+0") << QByteArray("0.000000") << "0";
        // The log keeps all eight decimals; the Current column rounds them to six, so 1.23456789
        // shows as 1.234568.
        QTest::newRow("more than six decimals are kept")
            << QByteArray("0+1.23456789") << QByteArray("1.23456789") << "1.234568";
    }
    void reply_values_are_logged_as_sent() {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, logged);
        QFETCH(QString, shown);
        // 0R0! returns values at once, with no measurement to wait for, so one answer makes the
        // record.
        logging_rig rig({QStringLiteral("CELL 3"), QStringLiteral("0R0!")});
        rig.start();
        QVERIFY(rig.answer("0R0!", reply + "\r\n"));
        QVERIFY(rig.wait_record(1));
        QVERIFY2(rig.log().endsWith("," + logged + ",nan\r\n"), rig.log().constData());
        QCOMPARE(rig.drv.core.column_text(3), shown);
        // The first line of the current-values file is the same text as the record line in the
        // log.
        QCOMPARE(rig.home.read(QStringLiteral("temp/orva_current.txt")).split('\n').at(0),
                 rig.log().split('\n').at(1));
    }

    // A record from the dial-out or the import (its fields put in with set_value) carries the
    // same decimals as the core's own.
    void external_records_carry_the_values_as_sent() {
        logging_rig rig({});
        rig.drv.variables.with([](QVector<var_itm>& t) {
            t[0].value_text = QStringLiteral("7");
            t[1].value_text = QStringLiteral("12 Dec 2023");
            t[2].value_text = QStringLiteral(" 10:20:30");
        });
        // set_value stores doubles the way an outside record would, and they come out padded to
        // six decimals just like the core's own values.
        rig.drv.core.set_value(3, 2487.3456);
        rig.drv.core.set_value(4, 20.46);
        rig.drv.core.set_value(5, std::numeric_limits<double>::quiet_NaN());
        // A return of 0 means the record went into the log at once.
        QCOMPARE(rig.drv.core.write_external_record(5), 0);
        QVERIFY2(rig.log().endsWith("\r\n7,12 Dec 2023, 10:20:30,2487.345600,20.460000,nan\r\n"),
                 rig.log().constData());
    }

    void no_value_columns_gives_number_date_and_time_only() {
        logging_rig rig({});
        // log_time is set in seconds, so the record gets the start date and time without running a
        // cycle.
        rig.drv.core.log_time = start_ms / 1000;
        // Column 2 is the last one, so the record holds only its number, date and time.
        rig.drv.access.write_log_record(2);
        QCOMPARE(rig.log(), QByteArray("Record,Date,Time,\r\n0,12 Dec 2023, 10:20:30\r\n"));
    }

    void long_column_name_is_reported() {
        logging_rig rig({});
        // A 150-character name is reported with a Length Error, but the header is still written
        // with the name in full.
        rig.drv.variables.with([](QVector<var_itm>& t) { t[3].name = QString(150, 'n'); });
        rig.drv.access.write_log_record(3);
        QCOMPARE(rig.drv.count_lines(QStringLiteral("Length Error")), 1);
        QVERIFY(rig.log().startsWith("Record,Date,Time," + QByteArray(150, 'n') + ",\r\n"));
    }

    void external_records_never_interleave_with_the_cycle() {
        logging_rig rig({});
        rig.drv.variables.with([](QVector<var_itm>& t) {
            t[0].value_text = QStringLiteral("ext");
            t[1].value_text = QStringLiteral("12 Dec 2023");
            t[2].value_text = QStringLiteral(" 10:20:30");
        });
        constexpr int each = 400;
        // One thread writes outside records while the main thread writes cycle records, each 400
        // times. Every line must stay whole, with a single header.
        std::thread importer([&] {
            for (int i = 0; i < each; ++i)
                rig.drv.core.write_external_record(6);
        });
        for (int i = 0; i < each; ++i)
            rig.drv.access.write_log_record(6);
        importer.join();

        const QList<QByteArray> lines = rig.log().split('\n');
        // 800 records plus the header make 801 lines; the split adds an empty piece after the last
        // LF.
        QCOMPARE(lines.size(),
                 2 * each + 2); // header, records, and the empty rest after the last LF
        // Columns 5 and 6 have no names, so the header ends in empty fields.
        QCOMPARE(lines.count("Record,Date,Time,Level,Temp,,,\r"), 1);
        for (int i = 1; i <= 2 * each; ++i)
            QCOMPARE(lines.at(i).count(','), 6);
        QCOMPARE(rig.drv.core.record_counter(), 2 * each);
    }

    void time_texts_data() {
        // kind is passed to time_kind as a plain number. 5 is a kind with no text, so it gives an
        // empty string.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("record") << 1 << "12 Dec 2023, 10:20:30";
        // File names use the date and the time to the minute, without seconds.
        QTest::newRow("txt name") << 2 << "20231212_1020.txt";
        QTest::newRow("csv name") << 3 << "20231212_1020.csv";
        QTest::newRow("clock") << 4 << "10:20:30";
        QTest::newRow("date column") << 10 << "Tue, 12 Dec 2023";
        QTest::newRow("other kind") << 5 << "";
    }
    void time_texts() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(time_text(start_ms / 1000, time_kind(kind), false), text);
    }

    void new_log_file_name_keeps_the_kind_of_file() {
        // A core is built straight from a clock and a table, with no rig, since no link or file is
        // needed.
        manual_clock clock(start_ms);
        variable_table variables;
        sdi12_core core{variables, clock};
        core.set_log_file_name(QStringLiteral("data.csv"));
        // The new name comes from the clock's minute. A .csv name stays .csv.
        core.new_log_file_name();
        QCOMPARE(core.log_file_name(), QStringLiteral("20231212_1020.csv"));
        core.set_log_file_name(QStringLiteral("none"));
        // "none" has no .csv ending, so the new name gets .txt.
        core.new_log_file_name();
        QCOMPARE(core.log_file_name(), QStringLiteral("20231212_1020.txt"));
    }
};

QTEST_GUILESS_MAIN(tst_logging_cycle)
#include "tst_logging_cycle.moc"
