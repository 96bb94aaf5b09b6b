// The main window against the bus simulator: F9 fills the device list from the bus.

#include "main_window.h"
#include "sdi12_core.h"
#include "sim_process.h"
#include "test_home.h"
#include "zpushbutton.h"

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

class tst_main_window_bus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void f9_lists_the_answering_sensors_at_their_slots() {
        test_home home;
        // Declared before the core and the window, so the simulator is stopped only after they are
        // destroyed.
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        // Comm mode 5 takes the simulator's host:port text as PortNo. ScanPause 30 keeps the wait
        // short at addresses that stay silent.
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"5\" ScanPause=\"30\" PortNo=\"" + address.toUtf8() +
                       "\"/></main>");
        sdi12_core core;
        MainWindow window(core);
        window.main_tick();
        window.show();
        QTableWidget* table = window.ui.device_table;
        QCOMPARE(table->rowCount(), 0); // nothing listed before the first scan

        QTest::keyClick(&window, Qt::Key_F9);
        // The table grows to all 62 slots even though only a few addresses answer. After that, the
        // test waits for the scan's run flag to clear.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 62, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(core.run_flag.load() == 0, 30000);
        QTest::qWait(100); // the last queued reports
        for (int slot = 0; slot < 62; ++slot) {
            // Only slots 1 to 4 get an ident text and Setup, Config and ID buttons. The Setup
            // button stores its own row, so a click can be traced back to its slot.
            const bool answers = slot >= 1 && slot <= 4;
            auto* id = qobject_cast<QLabel*>(table->cellWidget(slot, 1));
            QVERIFY2(id, qPrintable(QString::number(slot)));
            QCOMPARE(!id->text().isEmpty(), answers);
            auto* setup = qobject_cast<ZPushButton*>(table->cellWidget(slot, 4));
            QCOMPARE(setup != nullptr, answers);
            if (answers) {
                QCOMPARE(setup->text(), QStringLiteral("Setup"));
                QCOMPARE(setup->row, slot);
                QCOMPARE(qobject_cast<ZPushButton*>(table->cellWidget(slot, 5))->text(),
                         QStringLiteral("Config"));
                QCOMPARE(qobject_cast<ZPushButton*>(table->cellWidget(slot, 6))->text(),
                         QStringLiteral("IDv1.4"));
            }
        }
        // The ident keeps the trailing carriage return from the reply, and column 0 shows the
        // address.
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(2, 1))->text(),
                 QStringLiteral("214ORVA    VWP200 2.1SN2002\r"));
        QCOMPARE(qobject_cast<QLabel*>(table->cellWidget(2, 0))->text(), QStringLiteral("2"));
        window.close();
    }
};

QTEST_MAIN(tst_main_window_bus)
#include "tst_main_window_bus.moc"
