/*
 * Checks how the main window starts up. The constructor shows the splash and starts nothing. The
 * first main_tick reads config.xml, starts the core worker, sets init_stage to 9 and tables_ready
 * to 1, and closing the window stops the worker. Further ticks fade the splash and then hide it.
 */
#include "main_window.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QSplashScreen>
#include <QtTest>

class tst_main_window_startup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_tick_initialises_and_close_stops_the_worker() {
        test_home home;
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config LogInterval=\"5\" CommMode=\"2\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        {
            MainWindow window(core);
            // The flag is 1 while the window is open and drops to 0 when it closes.
            QCOMPARE(window.active_flag, 1);
            QVERIFY(window.splash()->isVisible());
            QVERIFY(!core.isRunning());

            window.main_tick();
            QCOMPARE(window.init_stage, 9);
            QCOMPARE(window.tables_ready, 1);
            QVERIFY(core.isRunning());
            QCOMPARE(core.LogInterval.load(), 5); // the configuration was read
            QCOMPARE(window.windowTitle(), QStringLiteral("Orva Recorder[*]")); // "*": unsaved
            QVERIFY(!window.isWindowModified());
            QCOMPARE(window.size(), QSize(899, 374));

            window.show();
            QVERIFY(window.close());
            QCOMPARE(window.active_flag, 0);
            QVERIFY(core.isFinished());
        }
    }

    void splash_fades_during_the_third_second() {
        test_home home;
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.show();
        for (int tick = 1; tick <= 20; ++tick)
            window.main_tick();
        // The splash stays fully opaque through the first 20 ticks.
        QCOMPARE(window.splash()->windowOpacity(), 1.0);
        window.main_tick();                                           // 21
        QVERIFY(qAbs(window.splash()->windowOpacity() - 0.9) < 0.01); // stored in 1/255 steps
        for (int tick = 22; tick <= 29; ++tick)
            window.main_tick();
        // An opacity of 0.9 after tick 21 and 0.1 after tick 29 fits a drop of 0.1 per tick.
        QVERIFY(qAbs(window.splash()->windowOpacity() - 0.1) < 0.01);
        QVERIFY(window.splash()->isVisible());
        window.main_tick(); // 30
        // Tick 30 hides the splash. The hiding may come after the call returns, so the check
        // polls.
        QTRY_VERIFY(!window.splash()->isVisible());
        window.close();
    }
};

QTEST_MAIN(tst_main_window_startup)
#include "tst_main_window_startup.moc"
