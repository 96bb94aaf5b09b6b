/*
 * Tests the core's shared variable table and the sdi12_core that reads and writes it: the fixed
 * columns, how a value becomes column text, the cell pointer's limits, mode names, and the
 * hand-over of requests from the GUI thread to the worker. Requests such as start_scan or
 * start_stop_logging only queue; they change mode and run_flag when run_once runs, either called
 * by hand (optionally with a manual_clock to move time) or from the worker thread started by
 * start(). Threaded tests end with request_stop followed by wait, so the worker leaves its loop
 * before the core is destroyed.
 */
#include "core_test_access.h"
#include "sdi12_core.h"
#include "signal_counter.h"
#include "status_texts.h"
#include "test_home.h"
#include "variable_table.h"

#include <QSignalSpy>
#include <QtTest>
#include <limits>

using call_list = QList<QPair<int, int>>; // (how, value) calls of set_cell_pointer

// The core's shared model and the hand-over between the GUI thread and the worker.
class tst_core_worker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reset_varlist_names_the_fixed_columns() {
        variable_table variables;
        // reset(255) gives 255 rows; the first three are the fixed Record, date and Time columns,
        // and row 254 is column IU.
        variables.reset(255);
        auto table = variables.lock();
        QCOMPARE(table->size(), 255);
        QCOMPARE(table->at(0).name, QStringLiteral("Record"));
        QCOMPARE(table->at(1).units, QStringLiteral("Y/M/D"));
        QCOMPARE(table->at(2).name, QStringLiteral("Time"));
        QCOMPARE(table->at(2).units, QStringLiteral("h:m:s"));
        QCOMPARE(table->at(3).name, QString());
        QCOMPARE(table->at(254).col, QStringLiteral("IU"));
    }

    // The text the tables and panels show is the log's number without the zeros that end it.
    void set_value_and_column_text_data() {
        // Each row sets one column and reads its text back; columns outside 0 to 254 are ignored
        // and read as "0".
        QTest::addColumn<int>("column");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 3 << 1.5 << "1.5";
        QTest::newRow("all its digits") << 4 << 123456.789 << "123456.789";
        QTest::newRow("as the sensor sent it") << 4 << 20.46 << "20.46";
        QTest::newRow("frequency") << 4 << 2487.3456 << "2487.3456";
        QTest::newRow("small") << 5 << 0.0001 << "0.0001";
        // The log keeps six decimals, so 1e-7 rounds to 0 and 1.2345675 rounds up to 1.234568.
        QTest::newRow("below the log's six decimals") << 6 << 1e-7 << "0";
        QTest::newRow("rounded as the log rounds it") << 6 << 1.2345675 << "1.234568";
        QTest::newRow("negative") << 7 << -2.25 << "-2.25";
        // -1e-9 rounds to a negative zero, which must show as "0" without the sign.
        QTest::newRow("negative zero") << 7 << -1e-9 << "0";
        QTest::newRow("large") << 8 << 1e12 << "1000000000000";
        QTest::newRow("no value") << 8 << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("infinite") << 8 << -std::numeric_limits<double>::infinity() << "-inf";
        QTest::newRow("last column") << 254 << 7.0 << "7";
        QTest::newRow("beyond the table") << 255 << 9.0 << "0";
        QTest::newRow("far beyond") << 999 << 9.0 << "0";
        QTest::newRow("negative index") << -1 << 9.0 << "0";
    }
    void set_value_and_column_text() {
        QFETCH(int, column);
        QFETCH(double, value);
        QFETCH(QString, text);
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        core.set_value(column, value);
        QCOMPARE(core.column_text(column), text);
        // An out-of-range set_value must not grow the table past its 255 rows.
        QCOMPARE(variables.lock()->size(), 255);
    }

    void cell_pointer_rules_data() {
        QTest::addColumn<call_list>("calls");
        QTest::addColumn<int>("pointer");
        QTest::addColumn<int>("highest");
        using calls = QList<QPair<int, int>>;
        // Rows: setting 50 then how 3 ends at 1 for both; two nexts from the start give 3; next at
        // 240 stays; 300 is cut to 240; setting 20 then 5 leaves pointer 5 with highest 20.
        QTest::newRow("reset") << calls{{0, 50}, {3, 0}} << 1 << 1;
        QTest::newRow("next") << calls{{1, 0}, {1, 0}} << 3 << 3;
        QTest::newRow("next at 240 stays") << calls{{0, 240}, {1, 0}} << 240 << 240;
        QTest::newRow("limited to 240") << calls{{0, 300}} << 240 << 240;
        QTest::newRow("highest keeps the maximum") << calls{{0, 20}, {0, 5}} << 5 << 20;
    }
    void cell_pointer_rules() {
        QFETCH(call_list, calls);
        QFETCH(int, pointer);
        QFETCH(int, highest);
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        for (const auto& call : calls)
            core.set_cell_pointer(cell_move(call.first), call.second);
        // core_test_access reads the pointer and highest cell, which the core does not expose
        // itself.
        core_test_access access(core);
        QCOMPARE(access.cell_pointer(), pointer);
        QCOMPARE(access.highest_cell(), highest);
    }

    void mode_name_only_names_scan_and_logging() {
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        // Only 11 and 12 have names; 0 and the other numbers all read IDLE.
        const QList<QPair<int, QString>> cases = {{0, "IDLE"},  {11, "SCANNING"}, {12, "LOGGING"},
                                                  {13, "IDLE"}, {14, "IDLE"},     {15, "IDLE"}};
        for (const auto& c : cases) {
            core.mode = c.first;
            QCOMPARE(core.mode_name(), c.second);
        }
    }

    // Driven by hand: the test thread is the worker.
    void requests_take_effect_only_on_the_worker_in_call_order() {
        test_home home;
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        core.CommMode = 2; // no link of the core's own
        // Logging on, logging off and a scan are queued in that order; after one run_once only the
        // last, the scan, is in effect.
        core.start_stop_logging(1);
        core.start_stop_logging(0);
        core.start_scan();
        QCOMPARE(core.mode.load(), 0); // nothing happens before the worker runs
        QCOMPARE(core.run_flag.load(), 0);
        core.run_once();
        QCOMPARE(core.mode.load(), int(sdi12_core::mode_scan));
        QCOMPARE(core.run_flag.load(), 1);
    }

    void mode_changed_comes_only_from_a_step() {
        test_home home;
        manual_clock clock;
        variable_table variables(default_column_count);
        sdi12_core core{variables, clock};
        core.CommMode = 2;
        // A one-second scan pause with the clock moved two seconds per step lets every pause
        // elapse; the loop bound keeps a stuck scan from hanging the test.
        core.ScanPause = 1;
        QSignalSpy changed(&core, &sdi12_core::mode_changed);
        core.start_scan();
        QCOMPARE(changed.count(), 0);
        core.run_once(); // the request, then the first scan step
        // The request and the first scan step together give exactly one mode_changed.
        QCOMPARE(changed.count(), 1);
        for (int i = 0; i < 100000 && core.run_flag.load(); ++i) {
            clock.advance(2);
            core.run_once();
        }
        QCOMPARE(core.run_flag.load(), 0);                      // the scan ended itself ...
        QCOMPARE(core.mode_name(), QStringLiteral("SCANNING")); // ... in its own mode
        QCOMPARE(changed.count(), 1);

        // With the run flag clear, a mode set from outside is not announced: no step runs.
        core.start_stop_logging(0);
        for (int i = 0; i < 10; ++i)
            core.run_once();
        QCOMPARE(core.mode.load(), 0);
        QCOMPARE(changed.count(), 1);

        // A command request makes the next run_once step and announce a mode change, unlike the
        // logging request above.
        core.do_cmd(QStringLiteral("0I!"));
        core.run_once();
        QCOMPARE(changed.count(), 2);
    }

    void worker_thread_steps_and_stops_cooperatively() {
        test_home home;
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        core.CommMode = 2;
        core.ScanPause = 1;
        // signal_counter counts signals emitted from the worker thread.
        signal_counter changed(&core, &sdi12_core::mode_changed);
        signal_counter listed(&core, &sdi12_core::devlist_changed);
        core.start();
        core.start_scan();
        // Waits until the scan has given 62 devlist_changed signals and then cleared run_flag
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 62, 20000);
        QTRY_COMPARE(core.run_flag.load(), 0);
        QCOMPARE(changed.count(), 1);
        // The GUI reads the records while the worker owns the link: a consistent copy.
        const QVector<idev> devices = core.devices.lock()->list;
        for (const idev& dev : devices)
            QVERIFY(dev.listed);
        // request_stop asks the worker loop to end; wait then joins it within five seconds.
        core.request_stop();
        QVERIFY(core.wait(5000));
        QVERIFY(core.isFinished());
    }

    void gui_reads_while_the_worker_writes() {
        // Run under ThreadSanitizer this shows the hand-over has no data race.
        test_home home;
        variable_table variables(default_column_count);
        sdi12_core core{variables};
        core.CommMode = 2;
        core.ScanPause = 1;
        core.start();
        // Three rounds of scan and logging requests while the test thread reads texts, mode and
        // devices and writes values; column_text(i % 260) also reaches indexes past 254.
        for (int round = 0; round < 3; ++round) {
            core.start_scan();
            core.start_stop_logging(1);
            for (int i = 0; i < 200; ++i) {
                core.column_text(i % 260);
                status_text(core, status_kind::status_line);
                core.mode_name();
                core.devices.with(
                    [](const sdi12_core::device_model& d) { return d.list.at(5).ident; });
                core.set_value(i % 255, float(i));
                QThread::usleep(200);
            }
            core.start_stop_logging(0);
        }
        core.request_stop();
        QVERIFY(core.wait(10000));
    }
};

QTEST_GUILESS_MAIN(tst_core_worker)
#include "tst_core_worker.moc"
