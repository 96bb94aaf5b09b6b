// Whole calls of the dial-out, on its own thread, to the modem simulator on a pseudo-terminal
// linked as COM5: the records arrive in batches of five, are logged, and gsmdialout.xml is
// left at the last record; a line that drops mid-download is picked up at the next call; a
// call that fails says why and is tried again 10 minutes later.

#include "dialout_settings.h"
#include "dialout_worker.h"
#include "sdi12_core.h"
#include "signal_counter.h"
#include "test_home.h"
#include "variable_table.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// Monday 1 January 2024, 12:00:00 UTC: the default schedule calls then.
constexpr qint64 noon_ms = 1704110400000LL;
constexpr qint64 week_ms = 7 * 86400000LL;

// The system clock, shifted: the worker runs in real time, at a moment the test chooses.
class shifted_clock final : public core_clock {
public:
    void set_now(qint64 utc_ms) { offset_ = utc_ms - QDateTime::currentMSecsSinceEpoch(); }
    void shift(qint64 ms) { offset_ += ms; }
    qint64 utc_ms() const override { return QDateTime::currentMSecsSinceEpoch() + offset_; }
    quint32 tick_ms() const override { return default_clock().tick_ms(); }
    qint64 monotonic_ms() const override { return default_clock().monotonic_ms(); }
    void sleep_ms(int ms) override { default_clock().sleep_ms(ms); }

private:
    std::atomic<qint64> offset_{0};
};

class modem_process {
public:
    ~modem_process() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    bool start(const QString& link, const QStringList& arguments) {
        process_.start(QStringLiteral(ORVA_BIN_DIR "/tools/modem_sim/modem_sim"),
                       QStringList{QStringLiteral("--link"), link} + arguments);
        return process_.waitForStarted(5000) &&
               QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, 10000);
    }
    QString events() { return QString::fromLocal8Bit(process_.readAllStandardOutput()); }

private:
    QProcess process_;
};

struct call_rig {
    test_home home;
    shifted_clock clock;
    variable_table variables{default_column_count};
    sdi12_core core{variables, clock};
    dialout_worker remote{core.records(), clock};
    modem_process modem;
    signal_counter records{&remote, &dialout_worker::end_of_log};
    QObject receiver;
    QString printed;

    call_rig() {
        core.set_log_file_name(QStringLiteral("remote.csv"));
        home.write(QStringLiteral("Config/gsmdialout.xml"),
                   "<config record=\"0\" columns=\"6\" comport=\"5\"/>");
        QObject::connect(
            &remote, &dialout_worker::printline, &receiver,
            [this](const QString& t) { printed += t; }, Qt::QueuedConnection);
    }
    bool start(const QStringList& modem_arguments) {
        if (!modem.start(home.file(QStringLiteral("dev/COM5")), modem_arguments))
            return false;
        // Scheduled an hour ahead, however slowly the worker starts; then a second to go.
        clock.set_now(noon_ms - 3600000);
        remote.start();
        remote.reconfigure(dialout_worker::all_bits);
        if (!QTest::qWaitFor([&] { return remote.next_call().isValid(); }, 10000) ||
            remote.next_call().toMSecsSinceEpoch() != noon_ms)
            return false;
        clock.set_now(noon_ms - 1000);
        return true;
    }
    int stored_record() const {
        dialout_settings s;
        read_dialout_settings(home.file(QStringLiteral("Config/gsmdialout.xml")), s);
        return s.record;
    }
    // Waits for the end of a call: the port closed and the next call scheduled.
    bool call_ended(int calls) {
        const bool ended = QTest::qWaitFor(
            [&] {
                return printed.count(QLatin1String(">ATH")) == calls &&
                       remote.state() == dialout_worker::state_wait_call;
            },
            60000);
        if (!ended)
            qWarning().noquote() << "the console:" << printed << "the modem:" << modem.events();
        return ended;
    }
    QList<QByteArray> rows() const {
        QList<QByteArray> lines = home.read(QStringLiteral("LOG/remote.csv")).split('\n');
        lines.removeLast(); // after the last line end
        return lines;
    }
};

} // namespace

class tst_dialout_call : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_simulator_explains_itself_and_refuses_wrong_use() {
        const QString program = QStringLiteral(ORVA_BIN_DIR "/tools/modem_sim/modem_sim");
        QProcess help;
        help.start(program, {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
        for (const char* word : {"--link", "--start", "--last", "--interval", "--layout",
                                 "--connect-delay-ms", "--no-echo", "--fault", "--trace",
                                 "DOWNLD r n c", "HI THERE", "cut-line=n", "reset=n", "no-hello"})
            QVERIFY2(text.contains(QLatin1String(word)), word);

        for (const QStringList& wrong :
             {QStringList{"--fault", "fire"}, QStringList{"--layout", "sideways"},
              QStringList{"--start", "5", "--last", "2"}, QStringList{"extra"}}) {
            QProcess sim;
            sim.start(program, wrong);
            QVERIFY(sim.waitForFinished(10000));
            QCOMPARE(sim.exitCode(), 1);
            QVERIFY(sim.readAllStandardError().startsWith("modem_sim: "));
        }
    }

    void a_call_downloads_in_batches_of_five() {
        call_rig rig;
        QVERIFY(rig.start({"--last", "12", "--interval", "0", "--connect-delay-ms", "200"}));
        QVERIFY(rig.call_ended(1));
        QCOMPARE(rig.records.count(), 12);
        for (const char* request : {">DOWNLD 0 5 6\r\n", ">DOWNLD 5 5 6\r\n", ">DOWNLD 10 2 6\r\n"})
            QVERIFY2(rig.printed.contains(QLatin1String(request)), request);
        QVERIFY(rig.printed.contains(QLatin1String("NO DATA\r\n")));
        QCOMPARE(rig.stored_record(), 12);

        const QList<QByteArray> rows = rig.rows();
        QCOMPARE(rows.size(), 13);
        QCOMPARE(rows.at(0), QByteArray("Record,Date,Time,,,,,\r"));
        for (int r = 0; r < 12; ++r) {
            const QByteArray row = rows.at(r + 1);
            const QList<QByteArray> fields = row.chopped(1).split(',');
            QCOMPARE(fields.size(), 7);
            QCOMPARE(fields.at(0), QByteArray::number(r));
            QVERIFY(QDate::fromString(QString::fromLatin1(fields.at(1)), Qt::ISODate).isValid());
            QVERIFY(QTime::fromString(QString::fromLatin1(fields.at(2)), Qt::ISODate).isValid());
            // The simulator's values, logged as it sent them.
            for (int column = 3; column <= 6; ++column) {
                const double value = 10.0 * (column - 2) + r / 100.0;
                QCOMPARE(fields.at(column), QByteArray::number(value, 'f', 6));
            }
        }
        QTRY_VERIFY(rig.printed.contains(QLatin1String("Next call Mon 8 Jan 2024, 12:00:00")));
    }

    // The line drops after seven records of the first call: the call ends at the modem's
    // "NO CARRIER", and the next call fetches the other five, none twice.
    void a_dropped_line_is_picked_up_at_the_next_call() {
        call_rig rig;
        QVERIFY(rig.start({"--last", "12", "--interval", "0", "--connect-delay-ms", "200",
                           "--fault", "drop=7@1"}));
        QVERIFY(rig.call_ended(1));
        QCOMPARE(rig.stored_record(), 7);
        QVERIFY(rig.printed.contains(QLatin1String("WARNING - INCOMPLETE RECORD")));

        rig.clock.shift(week_ms); // past the next call
        QVERIFY(rig.call_ended(2));
        QCOMPARE(rig.stored_record(), 12);
        QCOMPARE(rig.records.count(), 12);
        const QList<QByteArray> rows = rig.rows();
        QCOMPARE(rows.size(), 13);
        for (int r = 0; r < 12; ++r)
            QVERIFY(rows.at(r + 1).startsWith(QByteArray::number(r) + ','));
        const QString events = rig.modem.events();
        QVERIFY2(events.contains(QLatin1String("call 1: line dropped after 7 records")),
                 qPrintable(events));
        QVERIFY(events.contains(QLatin1String("call 2: hung up")));
    }

    // The first call fails on the simulator; the console says why, and the try 10 minutes
    // later fetches every record, none twice.
    void a_failed_call_says_why_and_is_tried_again_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sent_last"); // what the recorder sent before the silence
        QTest::addColumn<qint64>("silence_ms"); // how long the recorder waits for an answer
        QTest::addColumn<QString>("why");
        QTest::newRow("no CONNECT")
            << "no-answer@1"
            << ">ATDT 555 555555" << qint64(120000) << "no CONNECT within 120 s";
        QTest::newRow("no greeting")
            << "no-hello@1"
            << ">\r\nHELLO" << qint64(60000) << "logger did not answer HELLO";
        QTest::newRow("the line dropped")
            << "drop=7@1" << QString() << qint64(0) << "line dropped after 7 records";
        QTest::newRow("the line busy")
            << "busy@1" << QString() << qint64(0) << "the modem answered BUSY";
    }
    void a_failed_call_says_why_and_is_tried_again() {
        QFETCH(QString, fault);
        QFETCH(QString, sent_last);
        QFETCH(qint64, silence_ms);
        QFETCH(QString, why);
        call_rig rig;
        QVERIFY(rig.start(
            {"--last", "12", "--interval", "0", "--connect-delay-ms", "200", "--fault", fault}));
        if (!sent_last.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.printed.contains(sent_last), 20000);
            rig.clock.shift(silence_ms + 1000);
        }
        QVERIFY(rig.call_ended(1));
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.printed.contains(QStringLiteral("Call failed: %1; trying again at ").arg(why)),
            20000);
        QVERIFY(rig.printed.contains(QLatin1String("(1 of 3)")));
        const qint64 failed_at = rig.clock.utc_ms();
        QVERIFY(rig.remote.next_call().toMSecsSinceEpoch() > failed_at + 590000);
        QVERIFY(rig.remote.next_call().toMSecsSinceEpoch() <= failed_at + 600000);

        rig.clock.shift(600000);
        QVERIFY(rig.call_ended(2));
        QCOMPARE(rig.stored_record(), 12);
        QCOMPARE(rig.records.count(), 12);
        const QList<QByteArray> rows = rig.rows();
        QCOMPARE(rows.size(), 13);
        for (int r = 0; r < 12; ++r)
            QVERIFY(rows.at(r + 1).startsWith(QByteArray::number(r) + ','));
        QCOMPARE(rig.printed.count(QLatin1String("Call failed")), 1);
        // Back on the schedule.
        QTRY_VERIFY(rig.printed.contains(QLatin1String("Next call Mon 8 Jan 2024, 12:00:00")));
    }
};

QTEST_MAIN(tst_dialout_call)
#include "tst_dialout_call.moc"
