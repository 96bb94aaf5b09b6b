/*
 * Tests the logging configuration dialog against an sdi12_core. It covers filling the form from
 * the core's fields, storing them back with config.xml on OK, leaving them alone on Cancel, and
 * deciding whether a running log keeps going, restarts, pauses or stops. dialog_rig wires a table,
 * a manual clock and a core to one dialog. The port picker tests use the main window rig and a
 * pseudo-terminal to check that choosing a device links a COM number to it through a symbolic link
 * under the test home.
 */
#include "core_test_access.h"
#include "folders.h"
#include "logging_config_dialog.h"
#include "main_window_rig.h"
#include "message_box_answers.h"
#include "pty_pair.h"
#include "sdi12_core.h"
#include "serial_devices.h"
#include "test_home.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Members are built in declaration order: the table and clock before the core that takes them, and
// the core before the dialog. They are destroyed in the reverse order.
struct dialog_rig {
    test_home home;
    manual_clock clock{1702376430000LL}; // 12 Dec 2023 10:20:30 UTC
    variable_table variables;
    sdi12_core core{variables, clock};
    logging_config_dialog dialog{core};
};

// A click on the box itself, where the user clicks (a check box as wide as the dialog does
// not take clicks beyond its text).
void click_box(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

} // namespace

class tst_logging_config_dialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The COM list has 98 entries, so COM n sits at index n - 1; for example, COM 98 is at 97.
    void form() {
        dialog_rig rig;
        QCOMPARE(rig.dialog.windowTitle(), QStringLiteral("Logging Configuration"));
        QCOMPARE(rig.dialog.comboBox->count(), 98);
        QCOMPARE(rig.dialog.comboBox->itemText(97), QStringLiteral("COM 98"));
        QCOMPARE(rig.dialog.logginginterval_comboBox->itemText(2), QStringLiteral("10 Seconds"));
        QCOMPARE(rig.dialog.modeComboBox->itemText(4), QStringLiteral("RS485 at 9600,n,8,1"));
        QCOMPARE(rig.dialog.scanpause_ms->text(), QStringLiteral("200"));
        QCOMPARE(rig.dialog.file_toolButton->text(), QStringLiteral("New"));
        // Laid out as the platform lays out dialogs, every text whole.
        rig.dialog.comportEdit->setText(QStringLiteral("192.168.100.200:40501"));
        rig.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.dialog));
        QCOMPARE(rig.dialog.buttonBox->orientation(), Qt::Horizontal);
        QVERIFY(rig.dialog.width() >= 302);
        const QLineEdit* port = rig.dialog.comportEdit;
        QVERIFY(port->fontMetrics().horizontalAdvance(port->text()) < port->width());
        // No empty space under the buttons (within the traditional 350, with the serial device
        // row).
        QVERIFY2(rig.dialog.height() <= 350, qPrintable(QString::number(rig.dialog.height())));
    }

    // Port n selects COM entry n - 1, and port 0 selects none (-1). An interval with no matching
    // entry, such as 45 s, falls to the first entry, "1 second".
    void load_from_the_core_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("port_field");
        QTest::addColumn<int>("com_index");
        QTest::addColumn<QString>("interval_text");
        QTest::newRow("COM 5, a minute") << 5 << 60 << 0 << "5" << 4 << "60 Seconds";
        QTest::newRow("COM 98, an hour") << 98 << 3600 << 1 << "98" << 97 << "1 hour";
        QTest::newRow("port 0 selects no COM entry") << 0 << 10 << 4 << "0" << -1 << "10 Seconds";
        QTest::newRow("45 s is no entry: the first") << 3 << 45 << 0 << "3" << 2 << "1 second";
    }
    void load_from_the_core() {
        QFETCH(int, port);
        QFETCH(int, interval);
        QFETCH(int, mode);
        QFETCH(QString, port_field);
        QFETCH(int, com_index);
        QFETCH(QString, interval_text);
        dialog_rig rig;
        rig.core.PortNo = port;
        rig.core.LogInterval = interval;
        rig.core.CommMode = mode;
        rig.core.ScanPause = 350;
        rig.core.set_log_file_name(QStringLiteral("site.csv"));
        rig.dialog.load_from_core();
        QCOMPARE(rig.dialog.comportEdit->text(), port_field);
        QCOMPARE(rig.dialog.comboBox->currentIndex(), com_index);
        QCOMPARE(rig.dialog.logginginterval_comboBox->currentText(), interval_text);
        QCOMPARE(rig.dialog.modeComboBox->currentIndex(), mode);
        QCOMPARE(rig.dialog.scanpause_ms->text(), QStringLiteral("350"));
        QCOMPARE(rig.dialog.filename_lineEdit->text(), QStringLiteral("site.csv"));
    }

    void ok_stores_and_writes() {
        dialog_rig rig;
        rig.dialog.load_from_core();
        // Picking an entry from the COM list also fills the port field with its number.
        rig.dialog.comboBox->setCurrentIndex(4); // COM 5
        QCOMPARE(rig.dialog.comportEdit->text(), QStringLiteral("5"));
        rig.dialog.logginginterval_comboBox->setCurrentIndex(6);
        rig.dialog.filename_lineEdit->setText(QStringLiteral("pit 3.csv"));
        rig.dialog.modeComboBox->setCurrentIndex(1);
        rig.dialog.scanpause_ms->setText(
            QStringLiteral("fast")); // not a number: the core's default
        QSignalSpy accepted(&rig.dialog, &QDialog::accepted);
        // On OK the core must take interval index 6 as 300 seconds and the non-numeric scan pause
        // as 0, and config.xml must get the file name.
        rig.dialog.accept();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rig.core.PortNo.load(), 5);
        QCOMPARE(rig.core.port_text(), QStringLiteral("5"));
        QCOMPARE(rig.core.LogInterval.load(), 300);
        QCOMPARE(rig.core.log_file_name(), QStringLiteral("pit 3.csv"));
        QCOMPARE(rig.core.CommMode.load(), 1);
        QCOMPARE(rig.core.ScanPause.load(), 0);
        QVERIFY(
            rig.home.read(QStringLiteral("Config/config.xml")).contains("Filename=\"pit 3.csv\""));
    }

    // A running log goes on through OK unless what it depends on changed; then it starts again
    // with the new settings, or stays stopped when the core no longer has a bus of its own.
    // Another port only pauses it for the new link.
    void ok_restarts_logging_only_when_needed_data() {
        // Each row names the one field changed before OK, the worker's lines expected after it,
        // and whether logging is on at the end.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("lines"); // what the worker prints taking the requests
        QTest::addColumn<bool>("logging");
        QTest::newRow("nothing") << "" << QStringList{} << true;
        QTest::newRow("scan pause") << "pause" << QStringList{} << true;
        QTest::newRow("log file") << "file" << QStringList{"Stop", "Start"} << true;
        QTest::newRow("interval") << "interval" << QStringList{"Stop", "Start"} << true;
        QTest::newRow("port") << "port"
                              << QStringList{"Logging paused for the link change",
                                             "Logging resumed after the link change"}
                              << true;
        QTest::newRow("mode File Remote") << "file mode" << QStringList{"Stop"} << false;
    }
    void ok_restarts_logging_only_when_needed() {
        QFETCH(QString, change);
        QFETCH(QStringList, lines);
        QFETCH(bool, logging);
        dialog_rig rig;
        rig.core.CommMode = 0; // a serial port that is not there: opening it fails at once
        rig.core.PortNo = 2;
        rig.core.set_port_text(QStringLiteral("2"));
        rig.core.set_log_file_name(QStringLiteral("a.csv"));
        // Logging is requested, then run_once lets the worker take the request, so the log is
        // running before the dialog opens.
        rig.core.start_stop_logging(1);
        rig.core.run_once();
        QVERIFY(rig.core.mode.load() == sdi12_core::mode_logging);
        rig.dialog.load_from_core();
        if (change == QLatin1String("pause"))
            rig.dialog.scanpause_ms->setText(QStringLiteral("900"));
        else if (change == QLatin1String("file"))
            rig.dialog.filename_lineEdit->setText(QStringLiteral("b.csv"));
        else if (change == QLatin1String("interval"))
            rig.dialog.logginginterval_comboBox->setCurrentIndex(9);
        else if (change == QLatin1String("port"))
            rig.dialog.comboBox->setCurrentIndex(2); // COM 3
        else if (change == QLatin1String("file mode"))
            rig.dialog.modeComboBox->setCurrentIndex(3);

        QStringList printed;
        // Only lines starting with "St" or "Logging " are kept, trimmed and cut at the first
        // comma, so a line such as "Stop, ..." is recorded as "Stop".
        connect(&rig.core, &sdi12_core::printline, this, [&](const QString& line) {
            if (line.startsWith(QLatin1String("St")) || line.startsWith(QLatin1String("Logging ")))
                printed << line.trimmed().section(QLatin1Char(','), 0, 0);
        });
        rig.dialog.accept();
        rig.core.run_once(); // the worker takes the requests
        QCOMPARE(printed, lines);
        // Logging means the core's mode is mode_logging once the worker has taken the requests.
        QCOMPARE(rig.core.mode.load() == sdi12_core::mode_logging, logging);
    }

    // The two check boxes, clicked as the user does: shown from the core, taken on OK into the
    // core and config.xml, left alone by Cancel.
    void resume_and_utc_boxes_data() {
        QTest::addColumn<int>("resume");
        QTest::addColumn<int>("utc");
        QTest::newRow("resume on, local") << 1 << 0;
        QTest::newRow("resume off, UTC") << 0 << 1;
    }
    void resume_and_utc_boxes() {
        QFETCH(int, resume);
        QFETCH(int, utc);
        dialog_rig rig;
        rig.core.ResumeLogging = resume;
        rig.core.RecordUTC = utc;
        rig.dialog.load_from_core();
        rig.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.dialog));
        QCOMPARE(rig.dialog.resume_checkBox->text(),
                 QStringLiteral("Resume logging after a restart"));
        QCOMPARE(rig.dialog.utc_checkBox->text(), QStringLiteral("Record times in UTC"));
        QCOMPARE(rig.dialog.resume_checkBox->isChecked(), resume == 1);
        QCOMPARE(rig.dialog.utc_checkBox->isChecked(), utc == 1);

        // The clicks flip both boxes before Cancel, and reject must leave the core's values as
        // they were.
        click_box(rig.dialog.resume_checkBox);
        click_box(rig.dialog.utc_checkBox);
        rig.dialog.reject();
        QCOMPARE(rig.core.ResumeLogging.load(), resume);
        QCOMPARE(rig.core.RecordUTC.load(), utc);

        rig.dialog.load_from_core(); // opened again
        rig.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.dialog));
        click_box(rig.dialog.resume_checkBox);
        click_box(rig.dialog.utc_checkBox);
        // This time OK is clicked, so the flipped values must reach both the core and config.xml;
        // a resume of 1 becomes 0.
        QTest::mouseClick(rig.dialog.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(rig.core.ResumeLogging.load(), 1 - resume);
        QCOMPARE(rig.core.RecordUTC.load(), 1 - utc);
        const QByteArray file = rig.home.read(QStringLiteral("Config/config.xml"));
        QVERIFY(file.contains("ResumeLogging=\"" + QByteArray::number(1 - resume) + '"'));
        QVERIFY(file.contains("RecordUTC=\"" + QByteArray::number(1 - utc) + '"'));
    }

    // Mode index 5 with a host and port in the port field: the core must keep port number 0 along
    // with the text. Reopening and pressing OK must carry the text through unchanged.
    void ip_link_keeps_its_address_across_openings() {
        dialog_rig rig;
        rig.dialog.load_from_core();
        rig.dialog.comportEdit->setText(QStringLiteral("192.168.1.20:4001"));
        rig.dialog.modeComboBox->setCurrentIndex(5);
        rig.dialog.accept();
        QCOMPARE(rig.core.PortNo.load(), 0);
        QCOMPARE(rig.core.port_text(), QStringLiteral("192.168.1.20:4001"));
        // Reopened and confirmed unchanged: the address must survive.
        rig.dialog.load_from_core();
        QCOMPARE(rig.dialog.comportEdit->text(), QStringLiteral("192.168.1.20:4001"));
        rig.dialog.accept();
        QCOMPARE(rig.core.port_text(), QStringLiteral("192.168.1.20:4001"));
    }

    // The New button proposes a name from the rig's clock, keeping .csv and using .txt after any
    // other earlier name.
    void new_name_waits_for_ok_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("csv stays csv") << "data.csv"
                                       << "20231212_1020.csv";
        QTest::newRow("anything else is txt") << "none"
                                              << "20231212_1020.txt";
    }
    void new_name_waits_for_ok() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        dialog_rig rig;
        rig.core.set_log_file_name(before);
        rig.dialog.load_from_core();
        // The proposed name appears only in the field; the core keeps the old one until OK.
        QTest::mouseClick(rig.dialog.file_toolButton, Qt::LeftButton);
        QCOMPARE(rig.dialog.filename_lineEdit->text(), after);
        QCOMPARE(rig.core.log_file_name(), before); // a running log stays in its file
        rig.dialog.reject();
        QCOMPARE(rig.core.log_file_name(), before); // Cancel changes nothing

        rig.dialog.load_from_core();
        QTest::mouseClick(rig.dialog.file_toolButton, Qt::LeftButton);
        rig.dialog.accept();
        QCOMPARE(rig.core.log_file_name(), after);
    }

    // Each row is a name that leaves the LOG folder or is empty.
    void names_outside_log_are_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("up and out") << "../x";
        QTest::newRow("absolute") << "/etc/x";
        QTest::newRow("sub-folder") << "a/b";
        QTest::newRow("drive letter") << "C:x";
        QTest::newRow("empty") << "";
    }
    void names_outside_log_are_refused() {
        QFETCH(QString, name);
        dialog_rig rig;
        rig.core.set_log_file_name(QStringLiteral("site.csv"));
        rig.dialog.load_from_core();
        rig.dialog.show();
        rig.dialog.filename_lineEdit->setText(name);
        rig.dialog.logginginterval_comboBox->setCurrentIndex(6);
        QSignalSpy accepted(&rig.dialog, &QDialog::accepted);
        // OK with a bad name must open the message box found by its object name and keep the
        // dialog open, with nothing stored and no config.xml written.
        QTest::mouseClick(rig.dialog.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);

        auto* box = rig.dialog.findChild<QMessageBox*>(QStringLiteral("fileNameRefused"));
        QVERIFY(box);
        // QTRY_VERIFY_WITH_TIMEOUT keeps processing events for up to 10 seconds until the box
        // becomes visible.
        QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 10000);
        QVERIFY2(box->text().contains(QLatin1String("LOG folder")), qPrintable(box->text()));
        QCOMPARE(accepted.count(), 0);
        QVERIFY(rig.dialog.isVisible()); // open on the name, to be corrected
        QCOMPARE(rig.core.log_file_name(), QStringLiteral("site.csv"));
        // Interval index 6 would store 300 seconds, so a core still at 60 shows nothing was taken.
        QCOMPARE(rig.core.LogInterval.load(), 60); // nothing taken
        QVERIFY(!QFileInfo::exists(rig.home.file(QStringLiteral("Config/config.xml"))));

        // Once the box is dismissed and the name corrected, OK must go through exactly once.
        box->accept();
        rig.dialog.filename_lineEdit->setText(QStringLiteral("site2.csv"));
        QTest::mouseClick(rig.dialog.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rig.core.log_file_name(), QStringLiteral("site2.csv"));
    }

    void long_names_are_cut_at_a_character_boundary() {
        dialog_rig rig;
        rig.dialog.load_from_core();
        // The name is 254 'a's, then two é characters of two UTF-8 bytes each, then 2000 'b's. The
        // expected name ends before the first é, so the cut keeps none of that character's bytes.
        rig.dialog.filename_lineEdit->setText(
            QString(254, 'a') + QString::fromUtf8("\xc3\xa9\xc3\xa9") + QString(2000, 'b'));
        rig.dialog.accept();
        QCOMPARE(rig.core.log_file_name(), QString(254, 'a'));
    }

    // The port picker on a pseudo-terminal named like a USB adapter in a by-id folder of the
    // test's own: Orva > Configuration lists it by its name, choosing it with COM 3 and OK makes
    // <base>/dev/COM3 lead to it by that lasting name, and the COM list then says so.
    void port_picker_links_the_chosen_device() {
        // main_window_rig supplies the main window, whose actionComPort opens the same dialog used
        // here.
        main_window_rig rig;
        pty_pair pty;
        QVERIFY(pty.valid());
        const QString by_id = rig.home.file(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(by_id));
        const QString name =
            by_id + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
        // The by-id entry is a symbolic link to the pseudo-terminal's slave device, inside a
        // folder the dialog is pointed at through by_id_folder.
        QVERIFY(QFile::link(pty.slave_name(), name));
        logging_config_dialog* dialog = rig.window->comport_dialog;
        dialog->by_id_folder = by_id;

        rig.window->ui.actionComPort->trigger();
        QVERIFY(dialog->isVisible());
        QComboBox* picker = dialog->serialDevice_comboBox;
        int item = -1;
        for (int i = 0; i < picker->count(); ++i) {
            if (picker->itemText(i).contains(QLatin1String("usb-FTDI_FT232R_USB_UART_A10K1234")))
                item = i;
        }
        // The match must be past index 0. On failure, the message shows the picker's last entry.
        QVERIFY2(item > 0, qPrintable(picker->itemText(picker->count() - 1)));
        QVERIFY(picker->itemText(item).startsWith(QFileInfo(pty.slave_name()).fileName()));
        QVERIFY(!picker->itemText(item).contains(QLatin1String("no permission")));

        // COM list index 2 is COM 3.
        dialog->comboBox->setCurrentIndex(2); // COM 3
        picker->setCurrentIndex(item);
        QVERIFY(dialog->serialDevice_label->isVisibleTo(dialog));
        QVERIFY2(dialog->serialDevice_label->text().contains(QLatin1String("COM 3")),
                 qPrintable(dialog->serialDevice_label->text()));
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        // dev/COM3 under the test home must point at the by-id name itself, which in turn resolves
        // to the pseudo-terminal.
        const QString link = rig.home.file(QStringLiteral("dev/COM3"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), name); // survives a re-plugged ttyUSB1
        QCOMPARE(QFileInfo(link).canonicalFilePath(),
                 QFileInfo(pty.slave_name()).canonicalFilePath());
        QCOMPARE(rig.core.PortNo.load(), 3);
        // serial_device_path(3) must give that same link.
        QCOMPARE(serial_device_path(3), link);

        rig.window->ui.actionComPort->trigger(); // the COM list names what COM 3 leads to
        QVERIFY2(dialog->comboBox->itemText(2).startsWith(QStringLiteral("COM 3  (") +
                                                          QFileInfo(pty.slave_name()).fileName()),
                 qPrintable(dialog->comboBox->itemText(2)));
        // Only the linked entry gains the device name; COM 4 stays plain.
        QCOMPARE(dialog->comboBox->itemText(3), QStringLiteral("COM 4"));
        dialog->reject();
        // Removes the link the dialog created.
        QFile::remove(link);
    }

    // A device this user may not open (the test runs as root, who may open anything, so the
    // check is the dialog's own): the picker and the line under it say what to do.
    void port_picker_says_how_to_get_permission() {
        // may_open is replaced so the dialog treats the pseudo-terminal's node as not openable,
        // whatever rights the user running the test has.
        main_window_rig rig;
        pty_pair pty;
        QVERIFY(pty.valid());
        const QString by_id = rig.home.file(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(by_id));
        QVERIFY(QFile::link(pty.slave_name(), by_id + QStringLiteral("/usb-Prolific_PL2303-if00")));
        logging_config_dialog* dialog = rig.window->comport_dialog;
        dialog->by_id_folder = by_id;
        const QString node = QFileInfo(pty.slave_name()).canonicalFilePath();
        // Canonical paths are compared, so the check holds whether the dialog passes the by-id
        // link or the device node.
        dialog->may_open = [node](const QString& path) {
            return QFileInfo(path).canonicalFilePath() != node;
        };
        rig.window->ui.actionComPort->trigger();
        QComboBox* picker = dialog->serialDevice_comboBox;
        const int item = picker->findText(QStringLiteral("PL2303"), Qt::MatchContains);
        QVERIFY(item > 0);
        QVERIFY(picker->itemText(item).endsWith(QLatin1String(" - no permission")));
        picker->setCurrentIndex(item);
        QVERIFY(dialog->serialDevice_label->isVisibleTo(dialog));
        QVERIFY2(dialog->serialDevice_label->text().contains(
                     QLatin1String("add yourself to the dialout group: sudo usermod -aG dialout "
                                   "$USER, then log in again")),
                 qPrintable(dialog->serialDevice_label->text()));
        dialog->reject();
        // Cancel must not create the COM3 link.
        QVERIFY(!QFileInfo(rig.home.file(QStringLiteral("dev/COM3"))).isSymLink());
    }
};

QTEST_MAIN(tst_logging_config_dialog)
#include "tst_logging_config_dialog.moc"
