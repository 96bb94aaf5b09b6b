// The sensor and command dialogs with the core on its own worker thread and the bus simulator's
// demo bus over TCP: what a user sees when configuring the demo sensors.

#include "address_change_dialog.h"
#include "device_descriptions.h"
#include "ident_v14_dialog.h"
#include "manual_command_dialog.h"
#include "parse_dev_cfg.h"
#include "sdi12_core.h"
#include "sensor_settings_dialog.h"
#include "sim_process.h"
#include "test_home.h"
#include "variable_table.h"
#include <QPushButton>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

constexpr int patience_ms = 30000;

// The demo bus in the simulator and a core that reaches it over TCP, its worker running.
struct live_bus {
    test_home home;
    sim_process sim;
    variable_table variables{default_column_count};
    sdi12_core core{variables};

    live_bus() {
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        core.CommMode = 5;
        core.set_port_text(address);
        core.ScanPause = 30; // loopback answers at once; only silent addresses wait
        core.start();
        core.open_link();
    }
    ~live_bus() { core.stop_worker(); }

    // Binds device `index` to a bundled description, as the Device Setup dialog does.
    void describe(int index, const QString& file) {
        QVERIFY(QFile::copy(QStringLiteral(ORVA_SOURCE_DIR "/files/devices/") + file,
                            home.file(QStringLiteral("Devices/") + file)));
        core.devices.with([&](sdi12_core::device_model& d) { d.list[index].cfg_file = file; });
        load_device_description(core, index);
    }
    // A full scan, as F9 and the main window's answer to cmd_event(1) start it.
    bool scan() {
        core.open_link();
        core.start_scan();
        return QTest::qWaitFor(
            [&] { return core.mode.load() == sdi12_core::mode_scan && core.run_flag.load() == 0; },
            patience_ms);
    }
    QString ident(int index) {
        return core.devices.with(
            [index](const sdi12_core::device_model& d) { return d.list.at(index).ident; });
    }
    QString stored_option(int index, int row) {
        return core.devices.with([&](const sdi12_core::device_model& d) {
            return d.list.at(index).options.value(row).value;
        });
    }
};

QString text_of(const QTableWidget* table, int row, int column) {
    if (const auto* label = qobject_cast<QLabel*>(table->cellWidget(row, column)))
        return label->text();
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

class tst_dialogs_bus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sensor_settings_are_read_and_written() {
        live_bus bus;
        bus.describe(4, QStringLiteral("orva_opts01.xml"));
        sensor_settings_dialog dialog(bus.core);
        QTableWidget* table = dialog.tableWidget;
        dialog.open_device(4);
        // The list option is shown by the name of the sensor's value 0.
        QTRY_COMPARE_WITH_TIMEOUT(text_of(table, 3, 1), QStringLiteral("mBar"), patience_ms);
        QCOMPARE(text_of(table, 0, 1), QStringLiteral("SN4004"));
        QCOMPARE(text_of(table, 1, 1), QStringLiteral("1.000")); // "+1.000" without its "+"
        QCOMPARE(text_of(table, 2, 1), QStringLiteral("SITE-A"));
        QCOMPARE(text_of(table, 4, 0), QStringLiteral("Reset"));
        QTRY_COMPARE_WITH_TIMEOUT(bus.core.run_flag.load(), 0, patience_ms); // all options read

        table->item(1, 1)->setText(QStringLiteral("2.5"));
        qobject_cast<QPushButton*>(table->cellWidget(1, 3))->click();
        QTRY_COMPARE_WITH_TIMEOUT(bus.stored_option(4, 1), QStringLiteral("2.5"), patience_ms);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.pending_row, -1, patience_ms);
        QCOMPARE(dialog.last_command, QStringLiteral("4XG2.5!"));
        QCOMPARE(table->item(1, 1)->background().color(), QColor(255, 255, 255));

        // The sensor keeps it: the next opening reads it back in the sensor's own format.
        dialog.close();
        dialog.open_device(4);
        QTRY_COMPARE_WITH_TIMEOUT(text_of(table, 1, 1), QStringLiteral("2.500"), patience_ms);
    }

    void v14_identification_fills_the_piezometer_parameters() {
        live_bus bus;
        bus.core.devices.with([](sdi12_core::device_model& d) { d.list[2].start_col = 3; });
        ident_v14_dialog dialog(bus.core);
        QTableWidget* table = dialog.tableWidget;
        dialog.open_device(2);
        // Parameters 4 to 10 have no metadata: the sensor answers with its address alone.
        QTRY_COMPARE_WITH_TIMEOUT(text_of(table, 9, ident_v14_dialog::response_column),
                                  QStringLiteral("2"), patience_ms);
        // Columns by letter; names clean of the ";" that ends the sensor's field list.
        const QStringList expected[3] = {{"D", "FREQ", "resonant frequency", "Hz"},
                                         {"E", "TEMP", "thermistor temperature", "degC"},
                                         {"F", "PRES", "pore water pressure", "kPa"}};
        for (int row = 0; row < 3; ++row) {
            QStringList shown;
            for (int c = ident_v14_dialog::col_column; c <= ident_v14_dialog::units_column; ++c)
                shown << text_of(table, row, c);
            QCOMPARE(shown, expected[row]);
        }
        QCOMPARE(text_of(table, 3, ident_v14_dialog::col_column), QString());

        dialog.pushButton->click();
        const QVector<var_itm> columns = bus.variables.copy();
        QCOMPARE(columns.at(3).title, QStringLiteral("FREQ"));
        QCOMPARE(columns.at(3).name, QStringLiteral("resonant frequency"));
        QCOMPARE(columns.at(4).name, QStringLiteral("thermistor temperature"));
        QCOMPARE(columns.at(5).units, QStringLiteral("kPa"));
    }

    void a_manual_command_shows_its_reply() {
        live_bus bus;
        manual_command_dialog dialog(bus.core);
        QObject::connect(&bus.core, &sdi12_core::printline, &dialog,
                         &manual_command_dialog::new_text, Qt::QueuedConnection);
        dialog.show();
        dialog.lineEdit->setText(QStringLiteral("1I!"));
        dialog.pushButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.resultText->toPlainText()
                                     .split(QLatin1Char('\n'))
                                     .contains(QStringLiteral("114ORVA    TEMP01 1.0SN1001")),
                                 patience_ms);
    }

    void an_address_change_moves_the_sensor() {
        live_bus bus;
        QVERIFY(bus.scan());
        QCOMPARE(bus.ident(1), QStringLiteral("114ORVA    TEMP01 1.0SN1001\r"));
        QList<int> events;
        QObject receiver;
        QObject::connect(
            &bus.core, &sdi12_core::cmd_event, &receiver, [&](int code) { events << code; },
            Qt::QueuedConnection);

        address_change_dialog dialog(bus.core);
        dialog.prepare();
        dialog.show();
        dialog.fromcomboBox->setCurrentIndex(dialog.fromcomboBox->findData(1));
        dialog.tocomboBox->setCurrentIndex(dialog.tocomboBox->findText(QStringLiteral("7")));
        dialog.pushButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(events, QList<int>{1}, patience_ms);
        QCOMPARE(bus.core.last_cmd_reply(), QStringLiteral("7\r"));

        QVERIFY(bus.scan()); // what the main window does on cmd_event(1)
        QCOMPARE(bus.ident(7), QStringLiteral("714ORVA    TEMP01 1.0SN1001\r"));
        QCOMPARE(bus.ident(1), QString());
    }
};

QTEST_MAIN(tst_dialogs_bus)
#include "tst_dialogs_bus.moc"
