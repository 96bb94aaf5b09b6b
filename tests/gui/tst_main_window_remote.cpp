// The main window's side of the dial-out and the import folder, driven as a user does: the GSM
// menu item and its dialog, the comm mode chosen in the Logging Configuration, and a record
// file dropped into the import folder.

#include "dialout_settings.h"
#include "dialout_settings_dialog.h"
#include "dialout_worker.h"
#include "import_worker.h"
#include "logging_config_dialog.h"
#include "main_window.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest>

namespace {

// Builds the smallest config.xml the window reads. Only the comm mode varies, so
// config_with_mode(2) gives CommMode="2" with the log file remote.csv and port 2.
QByteArray config_with_mode(int mode) {
    return "<main><config CommMode=\"" + QByteArray::number(mode) +
           "\" Filename=\"remote.csv\" PortNo=\"2\"/></main>";
}

// Reads gsmdialout.xml back from the test tree into fresh settings, so the checks see what the
// dialog wrote to disk rather than what its widgets still show.
dialout_settings file_settings(const test_home& home) {
    dialout_settings s;
    read_dialout_settings(home.file(QStringLiteral("Config/gsmdialout.xml")), s);
    return s;
}

// A click on the box of a radio button or check box (the widget may be wider than its text).
void click_box(QAbstractButton* button) {
    // The click lands 6 pixels in and at half the height, so a button 20 pixels high is clicked at
    // (6, 10).
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Opens the Logging Configuration, picks the combo entry at that index and presses Ok. The tests
// pass the same numbers as config_with_mode: 0, 2 for the modem dial-out and 3 for the file
// import.
void choose_mode(MainWindow& window, int mode) {
    window.ui.actionComPort->trigger();
    window.comport_dialog->modeComboBox->setCurrentIndex(mode);
    QTest::mouseClick(window.comport_dialog->buttonBox->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

} // namespace

class tst_main_window_remote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The file's type 2 shows as the twice-a-day button and its days string as the day boxes. The
    // file has no retries, so the spin box shows 3. Ok writes the edited values back to the file,
    // and Cancel writes nothing.
    void gsm_dialog_shows_and_keeps_the_settings() {
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), config_with_mode(0));
        home.write(
            QStringLiteral("Config/gsmdialout.xml"),
            "<!DOCTYPE Config>\n<config type=\"2\" days=\"0100000\" time0=\"08:00:00\" "
            "time1=\"20:30:00\" comport=\"4\" columns=\"12\" record=\"77\" dial=\"0123\"/>\n");
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        // The first tick reads the configuration and starts the core before the window is shown.
        window.main_tick();
        window.show();

        window.ui.actionGSM->trigger();
        dialout_settings_dialog* dialog = window.gsm_dialog;
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->objectName(), QStringLiteral("GSMConfigdialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(dialog->size(), QSize(466, 382));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->phonenumber_ed->text(), QStringLiteral("0123"));
        // The days string is read one character per day: "0100000" checks Tuesday only, which puts
        // Monday at index 0.
        QVERIFY(dialog->radioButton_twiday->isChecked());
        QVERIFY(!dialog->radioButton_hour->isChecked());
        QVERIFY(dialog->checkBox_tue->isChecked());
        QVERIFY(!dialog->checkBox_mon->isChecked());
        QCOMPARE(dialog->timeEdit_0->time(), QTime(8, 0, 0));
        QCOMPARE(dialog->timeEdit_1->time(), QTime(20, 30, 0));
        QCOMPARE(dialog->ComPortEd->text(), QStringLiteral("4"));
        QCOMPARE(dialog->ColNoEd->text(), QStringLiteral("12"));
        QCOMPARE(dialog->RetriesSpin->value(), 3); // none in the file

        dialog->phonenumber_ed->setText(QStringLiteral("+44 1234 567890"));
        click_box(dialog->radioButton_hour);
        click_box(dialog->checkBox_sun);
        dialog->ComPortEd->setText(QStringLiteral("COM9"));
        dialog->ColNoEd->setText(QStringLiteral("20"));
        dialog->RetriesSpin->setFocus();
        // One step down from the 3 that was shown gives the 2 checked in the saved file.
        QTest::keyClick(dialog->RetriesSpin, Qt::Key_Down);
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());

        const dialout_settings s = file_settings(home);
        QCOMPARE(s.dial, QStringLiteral("+44 1234 567890"));
        // Choosing the hour button changes the saved type from 2 to 1.
        QCOMPARE(s.type, 1);
        // Sunday is the last character, so checking it turns "0100000" into "0100001".
        QCOMPARE(days_text(s.days), QStringLiteral("0100001"));
        QCOMPARE(s.time1, QTime(20, 30, 0));
        QCOMPARE(s.comport, 0); // not a number
        QCOMPARE(s.columns, 20);
        QCOMPARE(s.retries, 2);
        QCOMPARE(s.record, 77); // the download's, untouched by the dialog

        // Cancel changes nothing.
        window.ui.actionGSM->trigger();
        // The number is edited before Cancel, so a Cancel that saved would leave "1" in the file.
        dialog->phonenumber_ed->setText(QStringLiteral("1"));
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(file_settings(home).dial, QStringLiteral("+44 1234 567890"));
        // The window closes without its questions, which a test cannot answer here.
        window.close_without_asking();
    }

    // 260 characters is the longest number accepted. One more keeps the dialog open, shows a "too
    // long" message and writes no file.
    void a_phone_number_too_long_is_refused() {
        test_home home;
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        window.ui.actionGSM->trigger();
        dialout_settings_dialog* dialog = window.gsm_dialog;
        dialog->phonenumber_ed->setText(QString(261, QLatin1Char('1')));
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->message_label->isVisible());
        QVERIFY(dialog->message_label->text().contains(QLatin1String("too long")));
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("Config/gsmdialout.xml"))));

        dialog->phonenumber_ed->setText(QString(260, QLatin1Char('1')));
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(file_settings(home).dial.size(), 260);
        window.close_without_asking();
    }

    // The modem mode starts the dial-out; another mode stops its calls, and the modem mode
    // starts them again.
    void the_comm_mode_switches_the_dial_out() {
        // Mode 2 starts the dial-out worker and disables the device table. Mode 0 brings the
        // worker back to idle and enables the table. The worker thread changes state on its own
        // time, so each check polls for up to 10 seconds.
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), config_with_mode(2));
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        dialout_worker& remote = *window.remote;
        QVERIFY(remote.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(remote.state() == dialout_worker::state_wait_call, 10000);
        // Waiting for a call is expected to come with a valid time for the next one.
        QVERIFY(remote.next_call().isValid());
        QVERIFY(!window.ui.device_table->isEnabled());

        choose_mode(window, 0);
        QTRY_VERIFY_WITH_TIMEOUT(remote.state() == dialout_worker::state_idle, 10000);
        QVERIFY(window.ui.device_table->isEnabled());

        choose_mode(window, 2);
        QTRY_VERIFY_WITH_TIMEOUT(remote.state() == dialout_worker::state_wait_call, 10000);
        window.close_without_asking();
        // Closing the window finishes both worker threads, the dial-out and the importer.
        QVERIFY(remote.isFinished());
        QVERIFY(window.importer->isFinished());
    }

    // In "File Remote" mode a file dropped into the import folder is logged and its values
    // show in the Variable List.
    void a_dropped_file_is_logged_and_shown() {
        // fileio.xml turns the import on, yet mode 0 keeps it off. Only mode 3 enables it.
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), config_with_mode(0));
        home.write(QStringLiteral("Config/fileio.xml"),
                   "<main><config name=\"imp_en\" type=\"string\" value=\"1\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        QVERIFY(window.importer->isRunning());
        QVERIFY(!window.importer->import_enabled());
        choose_mode(window, 3);
        QVERIFY(window.importer->import_enabled());
        QVERIFY(!window.ui.device_table->isEnabled());

        QDir().mkpath(home.file(QStringLiteral("temp/attachments")));
        // The dropped file's second field carries both date and time. The log and the Variable
        // List show it split into a date and a time, and the 12.6 field shows in neither of the
        // places checked.
        home.write(QStringLiteral("temp/attachments/logger1.csv"),
                   "Record,Date,Time,Level\n"
                   "41,2024-01-05 10:00:00,12.6,1.25\n"
                   "42,2024-01-05 10:01:00,12.6,2.5\n");
        // The Current column of the Variable List.
        const auto current = [&](int row) {
            // Column 4 is the Current column. Before the first import the cell may have no item,
            // so the lambda returns an empty string and the polling keeps waiting instead of
            // failing.
            const QTableWidgetItem* item = window.ui.columnTable->item(row, 4);
            return item ? item->text() : QString();
        };
        // The current values are those of the file's last line (record 42), and they can take up
        // to 20 seconds to appear.
        QTRY_COMPARE_WITH_TIMEOUT(current(0), QStringLiteral("42"), 20000);
        QCOMPARE(current(1), QStringLiteral("2024-01-05"));
        QCOMPARE(current(2), QStringLiteral("10:01:00"));
        QCOMPARE(current(3), QStringLiteral("2.5"));
        const QByteArray log = home.read(QStringLiteral("LOG/remote.csv"));
        // On failure the message prints the whole log, which shows what was written instead.
        QVERIFY2(log.startsWith("Record,Date,Time,"), log.constData());
        // As wide as the file's lines (no variable list here).
        QVERIFY(log.contains("\r\n41,2024-01-05,10:00:00,1.250000\r\n"));
        // Log lines end in CR LF, and the value is written with six decimals, so 2.5 becomes
        // 2.500000.
        QVERIFY(log.contains("\r\n42,2024-01-05,10:01:00,2.500000\r\n"));

        // Leaving mode 3 turns the import off again.
        choose_mode(window, 0);
        QVERIFY(!window.importer->import_enabled());
        window.close_without_asking();
    }
};

QTEST_MAIN(tst_main_window_remote)
#include "tst_main_window_remote.moc"
