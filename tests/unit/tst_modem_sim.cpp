// The modem simulator's modem and logger, driven with explicit times: the Hayes command mode,
// the escape with its guard time, the logger's dialogue and records, and the faults.

#include "hayes_modem.h"
#include "modem_faults.h"
#include "remote_logger.h"

#include <QDateTime>
#include <QtTest>

namespace {

// 2024-01-05 10:00:00 UTC
constexpr qint64 t0 = 1704448800000LL;

// Wires a logger and a modem under one simulated clock. out gathers every byte the modem sends
// back, events every text it reports, and now is the time in ms given to feed and poll. logger is
// declared before modem, so it is built first and is ready when the modem's constructor receives
// it.
struct modem_rig {
    remote_logger logger;
    hayes_modem modem;
    QByteArray out;
    QStringList events;
    qint64 now = t0;

    explicit modem_rig(const QStringList& faults = {}, remote_logger::settings logger_settings = {})
        : logger(logger_settings, t0)
        , modem(
              modem_settings(faults), logger, [this](const QByteArray& b) { out += b; },
              [this](const QString& e) { events << e; }) {}

    // Every fault text passed in must parse, since the optional is dereferenced without a check.
    // The 500 ms connect delay is what connect()'s 600 ms wait and the dialling tests rely on.
    static hayes_modem::settings modem_settings(const QStringList& faults) {
        hayes_modem::settings s;
        s.connect_delay_ms = 500;
        for (const QString& f : faults)
            s.faults.append(*parse_modem_fault(f, nullptr));
        return s;
    }
    // Time moves only in 10 ms steps with a poll after each, so a wait rounds up: wait(5) still
    // moves now by 10, and wait(0) moves nothing.
    void wait(qint64 ms) {
        for (qint64 i = 0; i < ms; i += 10) {
            now += 10;
            modem.poll(now);
        }
    }
    // out is cleared first, so the result holds only the bytes from this feed plus those produced
    // while waiting afterwards.
    QByteArray send(const QByteArray& bytes, qint64 then_wait_ms = 0) {
        out.clear();
        modem.feed(bytes, now);
        wait(then_wait_ms);
        return out;
    }
    void connect() {
        send("ATDT 555\r\n", 600);
        QCOMPARE(modem.mode(), int(hayes_modem::online));
    }
};

} // namespace

class tst_modem_sim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The echo is the command up to its CR; the LF after it is not echoed, and OK follows on a
    // line of its own. A line without AT is echoed but never answered.
    void commands_are_echoed_and_answered() {
        modem_rig rig;
        QCOMPARE(rig.send("ATZ\r\n"), QByteArray("ATZ\r\r\nOK\r\n"));
        QCOMPARE(rig.send("hello\r"), QByteArray("hello\r")); // not a command
        QCOMPARE(rig.send("AT&F\r"), QByteArray("AT&F\r\r\nOK\r\n"));
    }

    // At 400 ms the 500 ms connect delay has not passed, so only the echo came back; 200 ms more
    // brings CONNECT. Event texts carry the call number.
    void dialling_connects_after_the_delay() {
        modem_rig rig;
        QCOMPARE(rig.send("ATDT 555 555555\r\n", 400), QByteArray("ATDT 555 555555\r"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::dialling));
        rig.out.clear();
        rig.wait(200);
        QCOMPARE(rig.out, QByteArray("\r\nCONNECT 9600\r\n"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::online));
        QCOMPARE(rig.events, (QStringList{"call 1: dialled 555 555555", "call 1: connected"}));
    }

    // Any key but the dial command's own line end gives a dial up, as a real modem does: the
    // recorder's "+++" after a dial nobody answered.
    void a_key_while_dialling_gives_the_dial_up() {
        // no-answer keeps the modem dialling past one second. A single "+" is enough to give up
        // with NO CARRIER, and the modem then takes commands again.
        modem_rig rig({"no-answer"});
        QCOMPARE(rig.send("ATDT 555\r\n", 1000), QByteArray("ATDT 555\r"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::dialling));
        QCOMPARE(rig.send("+"), QByteArray("\r\nNO CARRIER\r\n"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::command_mode));
        QCOMPARE(rig.events.last(), QStringLiteral("call 1: dialling given up"));
        QCOMPARE(rig.send("ATZ\r"), QByteArray("ATZ\r\r\nOK\r\n"));
    }

    void dial_faults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("busy") << "busy" << QByteArray("\r\nBUSY\r\n");
        QTest::newRow("no carrier") << "no-carrier" << QByteArray("\r\nNO CARRIER\r\n");
        QTest::newRow("no answer") << "no-answer" << QByteArray();
        // The @2 limits busy to the second call, so this first call connects normally.
        QTest::newRow("on another call") << "busy@2" << QByteArray("\r\nCONNECT 9600\r\n");
    }
    void dial_faults() {
        QFETCH(QString, fault);
        QFETCH(QByteArray, result);
        modem_rig rig({fault});
        rig.send("ATD555\r", 0);
        rig.out.clear();
        rig.wait(5000);
        QCOMPARE(rig.out, result);
        QCOMPARE(rig.modem.mode() == hayes_modem::online, result.contains("CONNECT"));
    }

    void the_logger_answers_once_connected() {
        // Here the logger reports 50 as its first record and 103 from LASTREC?. The third setting
        // is 0, so its record count does not grow with time.
        modem_rig rig({}, remote_logger::settings{50, 103, 0, remote_logger::date_and_time_in_one});
        rig.connect();
        QCOMPARE(rig.send("\r\nHELLO\r\n"), QByteArray("HI THERE\r\n"));
        QCOMPARE(rig.send("STARTREC?\r\n"), QByteArray("50\r\n"));
        QCOMPARE(rig.send("LASTREC?\r\n"), QByteArray("103\r\n"));
        QCOMPARE(rig.send("CLOCK_UTCS=1704448800\r\n"), QByteArray());
        QCOMPARE(rig.logger.clock_set_to(), 1704448800);
        // The records from 100 up to the one before LASTREC's answer, the newest taken now.
        QCOMPARE(rig.send("DOWNLD 100 5 5\r\n"),
                 QByteArray("100,2024-01-05 09:58:00,12.60,10.00,20.00,30.00\r\n"
                            "101,2024-01-05 09:59:00,12.60,10.01,20.01,30.01\r\n"
                            "102,2024-01-05 10:00:00,12.60,10.02,20.02,30.02\r\n"));
        // The DOWNLD 100 5 5 above asked for five records and got three, since 103 does not exist
        // yet. 40 and 41 lie below the first record, 50, so nothing at all is sent.
        QCOMPARE(rig.send("DOWNLD 40 2 3\r\n"), QByteArray()); // before its oldest
        QCOMPARE(rig.send("WHAT?\r\n"), QByteArray("ERROR\r\n"));
        QCOMPARE(rig.send("DOWNLD 1 x 5\r\n"), QByteArray("ERROR\r\n"));
    }

    // Both rows are record 23 with four fields after its number. In one layout the date and time
    // share a field and 12.60 follows; in the other they take two fields and 12.60 does not
    // appear.
    void record_layouts_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("date and time in one field")
            << int(remote_logger::date_and_time_in_one)
            << QByteArray("23,2024-01-05 10:00:00,12.60,10.23,20.23");
        QTest::newRow("date and time apart") << int(remote_logger::date_and_time_apart)
                                             << QByteArray("23,2024-01-05,10:00:00,10.23,20.23");
    }
    void record_layouts() {
        QFETCH(int, layout);
        QFETCH(QByteArray, line);
        remote_logger logger(remote_logger::settings{0, 24, 60, layout}, t0);
        QCOMPARE(logger.record_line(23, 4), line);
    }

    void the_logger_grows() {
        remote_logger logger(remote_logger::settings{0, 24, 60, 0}, t0);
        // With a 60 s setting the last record moves from 24 to 25 exactly at 60000 ms, and record
        // 24 is stamped 10:01:00. With 0 it stays at 24 even an hour later.
        QCOMPARE(logger.last_record(t0 + 59999), 24);
        QCOMPARE(logger.last_record(t0 + 60000), 25);
        QCOMPARE(logger.record_line(24, 3), QByteArray("24,2024-01-05 10:01:00,12.60,10.24"));
        remote_logger fixed(remote_logger::settings{0, 24, 0, 0}, t0);
        QCOMPARE(fixed.last_record(t0 + 3600000), 24);
    }

    // "+++" counts only with a second of silence before it and after it.
    void escape_needs_its_guard_times() {
        modem_rig rig;
        rig.connect();
        // This gives a full second of silence before the escape. The 500 ms after it is not yet
        // the guard time; only at 1100 ms does OK arrive and the modem enter online command mode.
        rig.wait(1000);
        QCOMPARE(rig.send("+++", 500), QByteArray());
        QCOMPARE(rig.modem.mode(), int(hayes_modem::online));
        rig.out.clear();
        rig.wait(600);
        QCOMPARE(rig.out, QByteArray("\r\nOK\r\n"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::online_command));

        // ATH, even without a line end, hangs up.
        QCOMPARE(rig.send("ATH", 600), QByteArray("ATH\r\nOK\r\n"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::command_mode));
        QVERIFY(rig.events.contains(QStringLiteral("call 1: hung up")));
    }

    void pluses_in_data_are_data() {
        modem_rig rig;
        rig.connect();
        // Without a wait the guard before the pluses is missing. Even 1500 ms of silence after
        // them then makes no escape, and they reach the logger as data.
        rig.send("HELLO", 0); // no silence before the pluses
        rig.send("+++", 1500);
        QCOMPARE(rig.modem.mode(), int(hayes_modem::online));
        QCOMPARE(rig.send("\r"), QByteArray("ERROR\r\n")); // the logger saw "HELLO+++"
    }

    void a_logger_that_does_not_greet() {
        modem_rig rig({"no-hello@1"});
        rig.connect();
        // HELLO gets no answer on call 1, yet the logger still answers other questions, here with
        // its first record, 0.
        QCOMPARE(rig.send("\r\nHELLO\r\n"), QByteArray());
        QCOMPARE(rig.events.last(), QStringLiteral("call 1: HELLO not answered"));
        QCOMPARE(rig.send("STARTREC?\r\n"), QByteArray("0\r\n"));
    }

    void cut_and_dropped_lines() {
        // cut-line=2 breaks the second line sent, which ends early but still with CRLF. drop=3@1
        // lets the third line of call 1 out before the carrier goes.
        modem_rig rig({"cut-line=2", "drop=3@1"});
        rig.connect();
        QCOMPARE(rig.send("DOWNLD 0 2 3\r\n"), QByteArray("0,2024-01-05 09:37:00,12.60,10.00\r\n"
                                                          "1,2024-01-05 09:\r\n"));
        QCOMPARE(rig.send("DOWNLD 2 5 3\r\n"),
                 QByteArray("2,2024-01-05 09:39:00,12.60,10.02\r\n\r\nNO CARRIER\r\n"));
        QCOMPARE(rig.modem.mode(), int(hayes_modem::command_mode));
        QCOMPARE(rig.send("DOWNLD 2 5 3\r"), QByteArray("DOWNLD 2 5 3\r")); // not a command
    }

    void a_reset_logger_starts_again() {
        modem_rig rig({"reset=4@2"});
        rig.connect();
        QCOMPARE(rig.send("LASTREC?\r"), QByteArray("24\r\n"));
        // This ATH reaches the logger as data because the modem is online. The 1100 ms waits give
        // the second of silence on each side of "+++", after which ATH hangs up and ATD5 starts
        // call 2.
        rig.send("ATH\r");
        rig.wait(1100);
        rig.send("+++", 1100);
        rig.send("ATH\r");
        rig.send("ATD5\r", 600);
        QCOMPARE(rig.modem.mode(), int(hayes_modem::online));
        // reset=4@2 makes the logger start again on call 2, with LASTREC? answering 4 where it
        // answered 24 on call 1.
        QCOMPARE(rig.send("STARTREC?\r"), QByteArray("0\r\n"));
        QCOMPARE(rig.send("LASTREC?\r"), QByteArray("4\r\n"));
    }

    // n is 0 where a kind takes no number and 1 for a drop without one, and call is 0 without an
    // @. A number on busy, a drop of 0 and a non-number are all refused.
    void fault_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("call");
        QTest::newRow("busy") << "busy" << true << int(modem_fault::busy) << 0 << 0;
        QTest::newRow("busy on call 2") << "busy@2" << true << int(modem_fault::busy) << 0 << 2;
        QTest::newRow("drop") << "drop=7" << true << int(modem_fault::drop) << 7 << 0;
        QTest::newRow("drop, default") << "drop" << true << int(modem_fault::drop) << 1 << 0;
        QTest::newRow("cut on call 1")
            << "cut-line=3@1" << true << int(modem_fault::cut_line) << 3 << 1;
        QTest::newRow("reset") << "reset=5" << true << int(modem_fault::reset) << 5 << 0;
        QTest::newRow("no greeting on call 1")
            << "no-hello@1" << true << int(modem_fault::no_hello) << 0 << 1;
        QTest::newRow("unknown") << "fire" << false << 0 << 0 << 0;
        QTest::newRow("a number where none goes") << "busy=2" << false << 0 << 0 << 0;
        QTest::newRow("zero lines") << "drop=0" << false << 0 << 0 << 0;
        QTest::newRow("garbage") << "drop=x" << false << 0 << 0 << 0;
    }
    void fault_texts() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        QFETCH(int, n);
        QFETCH(int, call);
        QString error;
        const std::optional<modem_fault> fault = parse_modem_fault(text, &error);
        QCOMPARE(fault.has_value(), valid);
        QCOMPARE(error.isEmpty(), valid);
        if (!valid)
            return;
        QCOMPARE(fault->kind, kind);
        QCOMPARE(fault->n, n);
        QCOMPARE(fault->call, call);
    }
};

QTEST_MAIN(tst_modem_sim)
#include "tst_modem_sim.moc"
