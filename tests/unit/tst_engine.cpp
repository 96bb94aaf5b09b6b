// The logging program: how it is built from the devices, how its lines are classified, how data
// replies are parsed, and how concurrent sections are suspended and resumed.

#include "core_driver.h"
#include "option_commands.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

namespace {

// Reads the value the engine stored in one column, going through the variable table's lock().
double value_of(const sdi12_core& core, int column) {
    return core.variables().lock()->at(column).value;
}

// Replaces the device model's logging program inside the devices lock, so the program tests start
// from a fixed list of lines rather than one made by build_log_program.
void set_program(sdi12_core& core, const QStringList& program) {
    core.devices.with([&](sdi12_core::device_model& d) { d.log_program = program; });
}

} // namespace

// Qt Test runs each private slot as a case; a slot named X_data fills the rows that slot X then
// reads one at a time with QFETCH.
class tst_engine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void program_from_devices() {
        variable_table variables(255);
        sdi12_core core{variables};
        core.devices.with([](sdi12_core::device_model& d) {
            idev& three = d.list[3];
            three.cfg_file = QStringLiteral("level.xml");
            three.start_col = 3;
            three.cells = 2;
            // Log entries read as column offset, title, command: offset 0 puts a CELL line for the
            // start column plus 0 ahead of the command, while -1 adds no CELL line. The a in each
            // command becomes the slot's address, so aM! turns into 3M! for slot 3.
            three.logs = {{0, QStringLiteral("Level"), QStringLiteral("aM!")},
                          {-1, QString(), QStringLiteral("aD0!")}};
            idev& b = d.list[11];
            b.cfg_file = QStringLiteral("other.xml");
            b.start_col = 10;
            b.cells = 3;
            // The first entry has a title but no command, so it names column 10 without adding a
            // program line; ?I! holds no a and passes as it is; offset 2 gives CELL 12, start
            // column 10 plus 2.
            b.logs = {{-1, QStringLiteral("T1"), QString()},
                      {-1, QStringLiteral("T2"), QStringLiteral("?I!")},
                      {2, QStringLiteral("T3"), QStringLiteral("WAITRESP")}};
            d.list[5].logs = {{0, QStringLiteral("skipped"), QStringLiteral("aM!")}}; // no file
        });
        variables.with([](QVector<var_itm>& t) { t[20].title = QStringLiteral("stale"); });

        // The count is the program lines: three from slot 3 and three from slot 11, the entry
        // without a command adding none.
        QCOMPARE(core.build_log_program(), 6);
        const auto d = core.devices.lock();
        QCOMPARE(d->log_program,
                 QStringList({"CELL 3", "3M!", "3D0!", "?I!", "CELL 12", "WAITRESP"}));
        // end_col is start_col plus cells minus one: 3 + 2 - 1 = 4 and 10 + 3 - 1 = 12.
        QCOMPARE(d->list[3].end_col, 4);
        QCOMPARE(d->list[11].end_col, 12);
        const auto t = variables.lock();
        // Titles carry a bracketed suffix, (3) for slot 3 and (b) for slot 11, and slot 11's three
        // titles fill columns 10, 11 and 12 in order.
        QCOMPARE(t->at(3).title, QStringLiteral("Level(3)"));
        QCOMPARE(t->at(10).title, QStringLiteral("T1(b)"));
        QCOMPARE(t->at(11).title, QStringLiteral("T2(b)"));
        QCOMPARE(t->at(12).title, QStringLiteral("T3(b)"));
        QCOMPARE(t->at(20).title, QString()); // every title is rebuilt
    }

    // Each row gives a program line, the code classify must return, and the cell pointer and step
    // it must leave. Step starts at 1, so only the DLY row, which expects 150 from an argument of
    // 500, shows classify changing it.
    void classify_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("cell");
        QTest::addColumn<int>("step");
        QTest::newRow("CELL") << QByteArray("CELL 12") << 1 << 12 << 1;
        // An out-of-range CELL leaves the pointer at 241, one past column 240, the last column
        // store_values writes.
        QTest::newRow("CELL beyond 240 points past the last cell")
            << QByteArray("CELL 300") << 1 << 241 << 1;
        QTest::newRow("CELL without space") << QByteArray("CELL7") << 1 << 7 << 1;
        QTest::newRow("DLY") << QByteArray("DLY 500") << 0 << 1 << 150;
        QTest::newRow("START") << QByteArray("START") << 1 << 1 << 1;
        QTest::newRow("START prefix") << QByteArray("START of section") << 1 << 1 << 1;
        QTest::newRow("TIMEOUT") << QByteArray("TIMEOUT 2000") << 1 << 1 << 1;
        // WAITRESP shares its code with any command that is neither measure, data nor concurrent,
        // as the 0I! row shows.
        QTest::newRow("WAITRESP") << QByteArray("WAITRESP") << 106 << 1 << 1;
        QTest::newRow("END") << QByteArray("END") << 160 << 1 << 1;
        QTest::newRow("measure") << QByteArray("0M!") << 2 << 1 << 1;
        QTest::newRow("measure M1") << QByteArray("0M1!") << 2 << 1 << 1;
        QTest::newRow("verify S") << QByteArray("0S!") << 2 << 1 << 1;
        QTest::newRow("data") << QByteArray("0D0!") << 3 << 1 << 1;
        QTest::newRow("continuous") << QByteArray("0R0!") << 3 << 1 << 1;
        QTest::newRow("concurrent") << QByteArray("0C!") << 7 << 1 << 1;
        QTest::newRow("other command waits") << QByteArray("0I!") << 106 << 1 << 1;
        // Directives match case-sensitively: lower-case cell gets code 0, like garbage, and leaves
        // the pointer at 1.
        QTest::newRow("lower case directive is a line") << QByteArray("cell 5") << 0 << 1 << 1;
        QTest::newRow("garbage") << QByteArray("hello") << 0 << 1 << 1;
        QTest::newRow("empty") << QByteArray("") << 0 << 1 << 1;
    }
    void classify() {
        QFETCH(QByteArray, line);
        QFETCH(int, code);
        QFETCH(int, cell);
        QFETCH(int, step);
        core_driver drv;
        // Step is set to a known 1 first, so a step of 1 afterwards means classify left it alone.
        drv.access.step() = 1;
        QCOMPARE(drv.access.classify(line), code);
        QCOMPARE(drv.access.cell_pointer(), cell);
        QCOMPARE(drv.access.step(), step);
    }

    // Worked case: in the 239 row the values 1 and 2 land at 239 and 240, the 3 is refused with
    // one error, and the pointer ends at 241; at cell 0 both values are refused and the pointer
    // stays 0.
    void store_values_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("stored"); // from column `start` on
        QTest::addColumn<int>("pointer");
        QTest::addColumn<int>("index_errors");
        QTest::addColumn<int>("highest"); // the last column written
        using v = QList<double>;
        QTest::newRow("consecutive columns")
            << 3 << v{1.5, -2.25, 300} << v{1.5, -2.25, 300} << 6 << 0 << 5;
        QTest::newRow("index error at cell 0") << 0 << v{1, 2} << v{} << 0 << 2 << 1;
        QTest::newRow("nothing overwritten at 240")
            << 239 << v{1, 2, 3} << v{1, 2} << 241 << 1 << 240;
        QTest::newRow("past the last cell") << 241 << v{1} << v{} << 241 << 1 << 1;
    }
    void store_values() {
        QFETCH(int, start);
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, stored);
        QFETCH(int, pointer);
        QFETCH(int, index_errors);
        QFETCH(int, highest);
        core_driver drv;
        drv.access.cmd_buf() = "CELL " + QByteArray::number(start);
        drv.access.classify(drv.access.cmd_buf());
        // Column 240 is seeded with 99 after the CELL line, so the check below can tell whether a
        // refused value was written there.
        drv.variables.with([](QVector<var_itm>& t) { t[240].value = 99; });
        drv.access.store_values(values.toVector());
        for (int i = 0; i < stored.size(); ++i)
            QCOMPARE(value_of(drv.core, start + i), stored.at(i));
        // When the kept values stop short of 240, or none were kept, the 99 must remain; otherwise
        // 240 must hold the last kept value, 2 in the 239 row, not the refused 3.
        if (start + stored.size() <= 240 || stored.isEmpty())
            QCOMPARE(value_of(drv.core, 240), 99.0); // no refused value lands in the last column
        else
            QCOMPARE(value_of(drv.core, 240), stored.last());
        QCOMPARE(drv.access.cell_pointer(), pointer);
        QCOMPARE(drv.count_lines(QStringLiteral("Index Column Error")), index_errors);
        QCOMPARE(drv.access.highest_cell(), highest);
    }

    void fetch_past_the_end_gives_END() {
        core_driver drv;
        set_program(drv.core, {QStringLiteral("0M!")});
        drv.access.program_reset();
        drv.access.program_fetch();
        QCOMPARE(drv.access.cmd_buf(), QByteArray("0M!"));
        // Fetching past the last line yields END, which classify maps to 160, rather than failing.
        drv.access.program_fetch();
        QCOMPARE(drv.access.cmd_buf(), QByteArray("END"));
        QCOMPARE(drv.access.prog_high(), 2);
    }

    void suspend_jumps_to_the_next_START_and_resumes_at_its_ready_time() {
        core_driver drv;
        set_program(drv.core,
                    {QStringLiteral("1C!"), QStringLiteral("1D0!"), QStringLiteral("START"),
                     QStringLiteral("2M!"), QStringLiteral("START")});
        drv.access.program_reset();
        drv.access.program_fetch(); // 1C!
        drv.access.program_suspend(2525);
        QCOMPARE(drv.access.prog_pos(), 2); // the START is fetched next
        QCOMPARE(drv.access.pending_count(), size_t(1));
        drv.access.program_fetch();            // START
        QVERIFY(!drv.access.program_resume()); // not due yet: carry on
        QCOMPARE(drv.access.prog_pos(), 3);
        // At 2524 the section is one short of due; one more step reaches 2525 exactly and resume
        // returns true, so the ready time itself counts as due.
        drv.clock.advance(2524);
        QVERIFY(!drv.access.program_resume());
        drv.clock.advance(1);
        QVERIFY(drv.access.program_resume());
        QCOMPARE(drv.access.prog_pos(), 1); // the line after 1C!
        QCOMPARE(drv.access.pending_count(), size_t(0));
    }

    void suspend_without_START_goes_past_the_end() {
        core_driver drv;
        set_program(drv.core, {QStringLiteral("1C!"), QStringLiteral("1D0!")});
        drv.access.program_reset();
        drv.access.program_fetch();
        drv.access.program_suspend(0);
        QCOMPARE(drv.access.prog_pos(), 3);
        drv.access.program_fetch();
        QCOMPARE(drv.access.cmd_buf(), QByteArray("END"));
    }

    // Rows hold an option's read and write templates and the commands built for address 4: a
    // becomes the address, and in a write each # becomes the value, so a#X#! with value 7 gives
    // 47X7!.
    void option_commands_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read_command");
        QTest::addColumn<QString>("write_command");
        // FLOAT drops the leading plus of +12.5, while STRING keeps the plus in a+b.
        QTest::newRow("float") << "FLOAT"
                               << "aXG!"
                               << "aXW#!"
                               << "+12.5"
                               << "4XG!"
                               << "4XW12.5!";
        // SELECT maps a name through vals and opts set below: On is second in vals, so it becomes
        // 1 from opts; a value not in vals, like 2, passes as it is.
        QTest::newRow("select by name") << "SELECT"
                                        << "aXU!"
                                        << "aXU#!"
                                        << "On"
                                        << "4XU!"
                                        << "4XU1!";
        QTest::newRow("select unknown name") << "SELECT"
                                             << "aXU!"
                                             << "aXU#!"
                                             << "2"
                                             << "4XU!"
                                             << "4XU2!";
        QTest::newRow("string keeps plus") << "STRING"
                                           << "aXN!"
                                           << "aXN#!"
                                           << "a+b"
                                           << "4XN!"
                                           << "4XNa+b!";
        QTest::newRow("one-character read unchanged") << "LABEL"
                                                      << "?"
                                                      << ""
                                                      << ""
                                                      << "?"
                                                      << "";
        QTest::newRow("every hash") << "STRING"
                                    << "aX!"
                                    << "a#X#!"
                                    << "7"
                                    << "4X!"
                                    << "47X7!";
        QTest::newRow("command") << "CMD"
                                 << ""
                                 << "aXR!"
                                 << ""
                                 << ""
                                 << "4XR!";
    }
    void option_commands() {
        QFETCH(QString, type);
        QFETCH(QString, read);
        QFETCH(QString, write);
        QFETCH(QString, value);
        QFETCH(QString, read_command);
        QFETCH(QString, write_command);
        dev_opt option;
        option.type = type;
        option.read = read;
        option.write = write;
        option.vals = QStringList({"Off", "On"});
        option.opts = QStringList({"0", "1"});
        // The second argument picks the command: 1 gives the read command and 2 the write command,
        // the only one that takes the value.
        QCOMPARE(option_command(option, 1, QStringLiteral("4")), read_command);
        QCOMPARE(option_command(option, 2, QStringLiteral("4"), value), write_command);
    }

    // Rows give a raw reply and the value option_value pulls out: the leading address 4 and the
    // line end are dropped, FLOAT also drops a leading plus, and an echoed command such as 4XG!
    // before the reply is skipped.
    void option_values_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "4SITE-A\r"
                               << "STRING"
                               << "SITE-A";
        QTest::newRow("float drops plus") << "4+1.000\r"
                                          << "FLOAT"
                                          << "1.000";
        QTest::newRow("string keeps plus") << "4+1.000\r"
                                           << "STRING"
                                           << "+1.000";
        QTest::newRow("after an echo") << "4XG!4+2.5\r"
                                       << "FLOAT"
                                       << "2.5";
        QTest::newRow("bare line ends") << "40\r\n"
                                        << "SELECT"
                                        << "0";
        QTest::newRow("empty") << ""
                               << "STRING"
                               << "";
    }
    void option_values() {
        QFETCH(QString, reply);
        QFETCH(QString, type);
        QFETCH(QString, value);
        QCOMPARE(option_value(reply, type), value);
    }
};

QTEST_GUILESS_MAIN(tst_engine)
#include "tst_engine.moc"
