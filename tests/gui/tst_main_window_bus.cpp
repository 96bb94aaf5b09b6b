// The main window against the bus simulator: F9 fills the device list from the bus.

#include "bundled_devices.h"
#include "console_window.h"
#include "device_descriptions.h"
#include "device_setup_dialog.h"
#include "folders.h"
#include "main_window.h"
#include "parse_dev_cfg.h"
#include "sdi12_core.h"
#include "signal_counter.h"
#include "sim_process.h"
#include "test_home.h"
#include <QPushButton>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableWidget>
#include <QtTest>

// Qt Test class whose private slots each run as one test case; every case builds its own temporary
// home, bus simulator process, core and window, so no state carries over between cases.
class tst_main_window_bus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With the simulator's demo bus, an F9 scan must fill all 62 address rows, with sensors
    // answering only at slots 1 to 4.
    void f9_lists_the_answering_sensors_at_their_slots() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        // PortNo carries the simulator's TCP address; the file is in place before the core and
        // window are built.
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"5\" ScanPause=\"30\" PortNo=\"" + address.toUtf8() +
                       "\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        window.activateWindow(); // F9 belongs to the active window
        // Shortcuts tied to the window only fire once it is active, so the test waits for
        // activation before sending F9.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
        QTableWidget* table = window.ui.device_table;
        QCOMPARE(table->rowCount(), 0); // nothing listed before the first scan

        QTest::keyClick(&window, Qt::Key_F9);
        // Rows may appear while the scan runs, so the count is polled for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 62, 30000);
        // A run_flag of zero is taken as the end of the scan.
        QTRY_VERIFY_WITH_TIMEOUT(core.run_flag.load() == 0, 30000);
        // Events still queued after the scan are processed before the cells are read.
        QTest::qWait(100); // the last queued reports
        for (int slot = 0; slot < 62; ++slot) {
            // For example, slot 0 and slots 5 to 61 must show an empty id and no Setup button,
            // while slot 3 must show both.
            const bool answers = slot >= 1 && slot <= 4;
            // Column 1 holds an id label in every row, silent or not, so a missing label fails
            // with the slot number.
            auto* id = qobject_cast<QLabel*>(table->cellWidget(slot, 1));
            QVERIFY2(id, qPrintable(QString::number(slot)));
            QCOMPARE(!id->text().isEmpty(), answers);
            auto* setup = qobject_cast<QPushButton*>(table->cellWidget(slot, 4));
            QCOMPARE(setup != nullptr, answers);
            if (answers) {
                QCOMPARE(setup->text(), QStringLiteral("Setup"));
                setup->click(); // opens Device Setup for this row's sensor
                // The dialog must be opened for the clicked row: clicking the button in slot 3
                // must give device_index 3.
                QCOMPARE(window.assoc_dialog->device_index(), slot);
                // The dialog is hidden before the next row so that each click is checked on its
                // own.
                window.assoc_dialog->hide();
                QCOMPARE(qobject_cast<QPushButton*>(table->cellWidget(slot, 5))->text(),
                         QStringLiteral("Config"));
                QCOMPARE(qobject_cast<QPushButton*>(table->cellWidget(slot, 6))->text(),
                         QStringLiteral("IDv1.4"));
            }
        }
        // The identification is shown as received, including its trailing carriage return; column
        // 0 shows the address.
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(2, 1))->text(),
                 QStringLiteral("214ORVA    VWP200 2.1SN2002\r"));
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(2, 0))->text(), QStringLiteral("2"));
        window.close();
    }

    // F9 on the bus the configuration knows: sensors 1 and 2 are found again as they were and
    // keep their bindings; the sensor at 4 is another one now (another serial number) and loses
    // its binding. The status line counts the addresses meanwhile and the devices at the end.
    void f9_keeps_the_bindings_of_the_same_sensors() {
        test_home home;
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        // Three one-cell descriptions, t, v and o, whose description text later appears in column
        // 2.
        for (const char* name : {"t", "v", "o"})
            home.write(QStringLiteral("Devices/%1.xml").arg(QLatin1String(name)),
                       QByteArray("<main description=\"sensor ") + name + "\" cells=\"1\"/>");
        // &#13; is an XML carriage return, so the stored ids of 1 and 4 end with it. Device 2's
        // stored id does not, yet its binding is still expected to stay.
        home.write(
            QStringLiteral("Config/config.xml"),
            "<main><config CommMode=\"5\" ScanPause=\"30\" PortNo=\"" + address.toUtf8() +
                "\"/>"
                "<device addr=\"1\" id=\"114ORVA    TEMP01 1.0SN1001&#13;\" config=\"t.xml\" "
                "start=\"D\"/>"
                "<device addr=\"2\" id=\"214ORVA    VWP200 2.1SN2002\" config=\"v.xml\" "
                "start=\"E\"/>"
                "<device addr=\"4\" id=\"414ORVA    OPTS01 1.0SN9999&#13;\" config=\"o.xml\" "
                "start=\"H\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
        // A freshly loaded configuration has no unsaved changes.
        QVERIFY(!window.isWindowModified());

        QTest::keyClick(&window, Qt::Key_F9);
        // This collects each address number shown in the status line while the scan runs.
        QSet<int> polled;
        QElapsedTimer waited;
        waited.start();
        const QString finished = QStringLiteral("Scan finished");
        // The status line is sampled every 10 ms, for up to 60 s, until it reports the end of the
        // scan.
        while (!window.status_label->text().startsWith(finished) && waited.elapsed() < 60000) {
            const QString text = window.status_label->text();
            if (text.startsWith(QLatin1String("Scanning ")) &&
                text.endsWith(QLatin1String("/62...")))
                polled.insert(text.mid(9, text.indexOf(QLatin1Char('/')) - 9).toInt());
            QTest::qWait(10);
        }
        QCOMPARE(
            window.status_label->text(),
            QStringLiteral("Scan finished: 4 devices found, 1 binding dropped (see the console)"));
        // The window went on drawing while the scan ran: several steps of it were shown.
        QVERIFY2(polled.size() >= 3, qPrintable(QString::number(polled.size())));
        for (int n : polled)
            QVERIFY(n >= 1 && n <= 62);

        // Each call locks the device model only long enough to copy one slot's cfg_file.
        const auto binding = [&](int slot) { return core.devices.lock()->list.at(slot).cfg_file; };
        QCOMPARE(binding(1), QStringLiteral("t.xml"));
        QCOMPARE(binding(2), QStringLiteral("v.xml"));
        QCOMPARE(binding(4), QString());
        QTableWidget* table = window.ui.device_table;
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(2, 2))->text(),
                 QStringLiteral("sensor v"));
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(4, 2))->text(), QString());
        // The dropped binding makes the window modified.
        QVERIFY(window.isWindowModified()); // the dropped binding is not in config.xml yet
        QTRY_VERIFY(window.console->textEdit->toPlainText().contains(
            QLatin1String("Device 4: identification changed, binding to o.xml dropped")));
        // Sensors found unchanged produce no console line.
        QVERIFY(!window.console->textEdit->toPlainText().contains(QLatin1String("Device 1:")));
        // The window is modified, so it is closed without asking the user.
        window.close_without_asking();
    }

    // How a device behaves shows in the device list while logging: its tooltip counts the
    // stray lines of a sensor that answers everything twice.
    void device_health_shows_in_the_device_list() {
        test_home home;
        home.write(QStringLiteral("bus.txt"),
                   "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
                   "value = fixed 12.5\nfault = extra 100\n");
        sim_process sim;
        const QString address = sim.start_tcp(home.file(QStringLiteral("bus.txt")));
        QVERIFY(!address.isEmpty());
        // LogInterval="1" makes logging cycles come quickly enough for the F2 checks below.
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"5\" ScanPause=\"30\" LogInterval=\"1\" PortNo=\"" +
                       address.toUtf8() + "\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        window.activateWindow(); // the function keys belong to the active window
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
        QTest::keyClick(&window, Qt::Key_F9);
        QTRY_VERIFY_WITH_TIMEOUT(
            window.status_label->text().startsWith(QLatin1String("Scan finished")), 60000);
        QCOMPARE(window.ui.device_table->rowCount(), 62);
        // This puts the bundled descriptions in place, so the orva_temp01.xml bound below can be
        // loaded.
        install_missing_files(bundled_devices_folder()); // as the program's start does
        // Slot 1 is bound directly under the model's lock instead of through the setup dialog.
        core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].cfg_file = QStringLiteral("orva_temp01.xml");
            d.list[1].start_col = 3;
        });
        // The description is loaded before the log program is built, so the program includes slot
        // 1.
        load_device_description(core, 1);
        core.build_log_program();

        // The counter exists before F2 is pressed, so no end_of_processing signal is missed.
        signal_counter processed(&window, &MainWindow::end_of_processing);
        QString printed;
        // The printed lines are gathered only for failure messages; the queued connection appends
        // them in the window's thread.
        QObject::connect(
            &core, &sdi12_core::printline, &window, [&](const QString& t) { printed += t; },
            Qt::QueuedConnection);
        QTest::keyClick(&window, Qt::Key_F2);
        // Waiting for two processing passes makes sure at least one full logging cycle has been
        // reported.
        QTRY_VERIFY_WITH_TIMEOUT(processed.count() >= 2, 60000);
        auto* id = qobject_cast<QLabel*>(window.ui.device_table->cellWidget(1, 1));
        QVERIFY(id);
        QVERIFY2(id->toolTip().startsWith(QStringLiteral("Since logging started: ")),
                 qPrintable(id->toolTip()));
        QVERIFY2(core.health(1).stray_lines >= 1, qPrintable(printed));
        // A stray line counted by the core must also show in the tooltip, never as zero.
        QVERIFY2(!id->toolTip().contains(QLatin1String(" 0 stray lines")),
                 qPrintable(id->toolTip()));
        QTest::keyClick(&window, Qt::Key_F3);
        window.close_without_asking();
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs the test slots in the order they
// are declared.
QTEST_MAIN(tst_main_window_bus)
#include "tst_main_window_bus.moc"
