// Orva > Forwarding and the forwarding part of the status line, in a real main window.

#include "bundled_devices.h"
#include "collector_process.h"
#include "console_window.h"
#include "file_permissions.h"
#include "folders.h"
#include "forwarding_dialog.h"
#include "main_window.h"
#include "mosquitto_broker.h"
#include "mqtt_forwarder.h"
#include "sdi12_core.h"
#include "sim_process.h"
#include "test_home.h"
#include "variable_table.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>

namespace {

// A port on which nothing listens.
int closed_port() {
    // Listening on port 0 lets the system pick a free loopback port; the server is destroyed on
    // return, so the number it gives back has no listener behind it.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A main window over its own test home, variable table and core. The window is held by pointer so
// it can be built only after the config files have been written in the constructor body.
struct window_rig {
    test_home home;
    variable_table variables;
    sdi12_core core{variables};
    std::unique_ptr<MainWindow> window;

    explicit window_rig(const QByteArray& forward_xml = QByteArray(),
                        const QByteArray& config_xml = QByteArray()) {
        // With no config given, the window starts from CommMode 2, a one-unit LogInterval and the
        // log file t.csv.
        home.write(QStringLiteral("Config/config.xml"),
                   config_xml.isEmpty()
                       ? QByteArray("<main><config CommMode=\"2\" "
                                    "LogInterval=\"1\" Filename=\"t.csv\"/></main>")
                       : config_xml);
        install_missing_files(bundled_devices_folder());
        // forward.xml is written only when the caller gives one, so a default rig starts with no
        // forwarding settings at all, which the test of the unchanged status line and folder tree
        // depends on.
        if (!forward_xml.isEmpty())
            home.write(QStringLiteral("Config/forward.xml"), forward_xml);
        window = std::make_unique<MainWindow>(core);
        window->main_tick();
        window->show();
    }
    ~window_rig() { window->close_without_asking(); }

    // Triggers each action of the Orva menu whose text is "Forwarding", then returns the window's
    // forward_dialog. If no action matches, what comes back is whatever forward_dialog held
    // before.
    forwarding_dialog* open_dialog() {
        for (QAction* a : window->ui.menuOrva->actions())
            if (a->text() == QLatin1String("Forwarding"))
                a->trigger();
        return window->forward_dialog;
    }
    // Fills the first three columns with the record number n and a fixed date and time, then asks
    // the core to write one record. Each call adds one record to the outbox counts the status-line
    // tests wait for.
    void write_record(int n) {
        variables.with([n](QVector<var_itm>& t) {
            t[0].value_text = QString::number(n);
            t[1].value_text = QStringLiteral("2024-03-01");
            t[2].value_text = QStringLiteral("10:00:00");
        });
        core.write_external_record(3);
    }
    QLabel* label() const { return window->forward_label; }
};

// Settings that switch forwarding on toward a loopback broker at the given port. Station "st1" is
// the name the end-to-end test reads back from the office log.
QByteArray forward_xml(int port) {
    return "<!DOCTYPE ForwardConfig><main><forward Enabled=\"1\" Host=\"127.0.0.1\" Port=\"" +
           QByteArray::number(port) + "\" Prefix=\"test\" Station=\"st1\"/></main>";
}

} // namespace

class tst_forwarding_dialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The settings fields stay disabled until the enable box is ticked. Ticking TLS moves the port
    // to 8883. The certificate file is created before its path is typed, so the path names an
    // existing file.
    void the_dialog_writes_the_settings_file() {
        window_rig rig;
        forwarding_dialog* d = rig.open_dialog();
        QVERIFY(d->isVisible());
        QCOMPARE(d->windowTitle(), QStringLiteral("Forwarding"));
        QVERIFY(!d->hostEdit->isEnabled()); // off until forwarding is switched on
        d->enabledBox->click();
        QVERIFY(d->hostEdit->isEnabled());
        QTest::keyClicks(d->hostEdit, QStringLiteral("broker.example"));
        QVERIFY(!d->caFileEdit->isEnabled());
        d->tlsBox->click();
        QCOMPARE(d->portSpin->value(), 8883);
        const QString ca = rig.home.file(QStringLiteral("Config/ca.crt"));
        rig.home.write(QStringLiteral("Config/ca.crt"), "-----BEGIN CERTIFICATE-----\n");
        QTest::keyClicks(d->caFileEdit, ca);
        QTest::keyClicks(d->userEdit, QStringLiteral("dam"));
        QTest::keyClicks(d->passwordEdit, QStringLiteral("s3cret"));
        QCOMPARE(d->passwordEdit->echoMode(), QLineEdit::Password);
        d->stationEdit->clear();
        QTest::keyClicks(d->stationEdit, QStringLiteral("dam-07"));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!d->isVisible());

        const forward_settings s = read_forward_settings(forward_settings_path());
        QVERIFY(s.enabled);
        QCOMPARE(s.host, QStringLiteral("broker.example"));
        QCOMPARE(s.port, 8883);
        QVERIFY(s.tls);
        QCOMPARE(s.ca_file, ca);
        QCOMPARE(s.user, QStringLiteral("dam"));
        QCOMPARE(s.password, QStringLiteral("s3cret"));
        // The prefix was never typed, so "orva" is the value the dialog started with.
        QCOMPARE(s.prefix, QStringLiteral("orva"));
        QCOMPARE(s.station, QStringLiteral("dam-07"));
        // The saved file holds the password, and it is checked to be readable by its owner alone.
        QVERIFY(private_to_owner(forward_settings_path()));

        // Opened again, it shows what the file holds.
        d = rig.open_dialog();
        QCOMPARE(d->hostEdit->text(), QStringLiteral("broker.example"));
        QCOMPARE(d->stationEdit->text(), QStringLiteral("dam-07"));
    }

    // A "/" in the station name makes OK fail. The dialog stays open, names the field in its
    // problem label and writes no file. Once forwarding is switched off, the same entries are
    // accepted and a disabled settings file is saved.
    void unusable_settings_keep_the_dialog_open() {
        window_rig rig;
        forwarding_dialog* d = rig.open_dialog();
        d->enabledBox->click();
        QTest::keyClicks(d->hostEdit, QStringLiteral("localhost"));
        d->stationEdit->setText(QStringLiteral("dam/07"));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(d->isVisible());
        QVERIFY2(d->problemLabel->text().contains(QLatin1String("station name")),
                 qPrintable(d->problemLabel->text()));
        QVERIFY(!QFile::exists(forward_settings_path()));
        // Switched off, nothing needs to be right.
        d->enabledBox->click();
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!d->isVisible());
        QVERIFY(!read_forward_settings(forward_settings_path()).enabled);
    }

    // Forwarding points at a closed port, so the link stays offline. Records still queue: two
    // writes show "outbox 2" and a records.log in the Outbox folder.
    void the_status_line_shows_the_link_and_the_outbox() {
        window_rig rig(forward_xml(closed_port()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.label()->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: offline, outbox 0"), 20000);
        rig.write_record(0);
        rig.write_record(1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: offline, outbox 2"), 10000);
        QVERIFY(QFile::exists(rig.home.file(QStringLiteral("Outbox/records.log"))));
    }

    // A forward.xml mended by hand in the wrong way: said on the console at start, shown on the
    // status line, and the records wait in the outbox.
    void an_unusable_forward_xml_shows_a_settings_error() {
        // Station "a/b" breaks the same rule the dialog enforces. The window refuses to start
        // forwarding, says why on the console and shows "settings error", yet still counts the
        // queued record.
        window_rig rig("<!DOCTYPE ForwardConfig><main><forward Enabled=\"1\" Host=\"127.0.0.1\" "
                       "Port=\"1883\" Prefix=\"test\" Station=\"a/b\"/></main>");
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: settings error, outbox 0"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->console->textEdit->toPlainText().contains(
                                     QLatin1String("Forwarding is not started: Station \"a/b\" "
                                                   "may hold only letters, digits")),
                                 10000);
        rig.write_record(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: settings error, outbox 1"), 10000);
    }

    // The 200 ms wait gives any queued work a chance to act. Even so, the label must stay hidden
    // and no Outbox folder may appear.
    void without_forwarding_the_status_line_and_the_folder_tree_stay_as_they_were() {
        window_rig rig;
        rig.write_record(0);
        QTest::qWait(200);
        QVERIFY(!rig.label()->isVisible());
        QVERIFY(!QFile::exists(rig.home.file(QStringLiteral("Outbox"))));
    }

    // Accepting the dialog starts forwarding in the running window without a restart. The label
    // gains its "Forwarding: " text, and a record shows up as "outbox 1".
    void accepting_the_dialog_starts_forwarding() {
        window_rig rig;
        forwarding_dialog* d = rig.open_dialog();
        d->enabledBox->click();
        QTest::keyClicks(d->hostEdit, QStringLiteral("127.0.0.1"));
        d->portSpin->setValue(closed_port());
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.label()->text().startsWith(QLatin1String("Forwarding: ")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.label()->isVisible(), 10000);
        rig.write_record(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.label()->text().endsWith(QLatin1String("outbox 1")), 10000);
    }

    // What the README's three commands show: F2 in the recorder, the records in the office log.
    void records_logged_with_f2_reach_the_office_log() {
        // End to end: a broker, the simulator's demo bus over TCP, and a window logging device
        // address 1 on that bus. The collector writes what the broker delivers into the office
        // folder.
        mosquitto_broker broker;
        QVERIFY(broker.start());
        sim_process sim;
        const QString address = sim.start_tcp(sim_process::example("demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        window_rig rig(forward_xml(broker.port()),
                       "<main><config CommMode=\"5\" LogInterval=\"1\" Filename=\"demo.csv\" "
                       "PortNo=\"" +
                           address.toUtf8() +
                           "\"/><device addr=\"1\" id=\"114ORVA    TEMP01 1.0SN1001\" "
                           "config=\"orva_temp01.xml\" start=\"D\"/></main>");
        const QString office = rig.home.file(QStringLiteral("office"));
        collector_process collector;
        QVERIFY2(collector.start(broker.port(), office), qPrintable(collector.output()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: online, outbox 0"), 20000);

        // F2 starts logging. The test waits up to 60 s until the office log has at least two
        // records for station st1.
        QTest::keyClick(rig.window.get(), Qt::Key_F2);
        QVERIFY2(QTest::qWaitFor(
                     [&] { return collector_process::records(office, "st1").size() >= 2; }, 60000),
                 qPrintable(collector.output()));
        // F3 stops logging, and core mode 0 marks that the stop has happened. The outbox must then
        // drain back to 0 before the logs are compared.
        QTest::keyClick(rig.window.get(), Qt::Key_F3);
        QTRY_VERIFY_WITH_TIMEOUT(rig.core.mode.load() == 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.label()->text(),
                                  QStringLiteral("Forwarding: online, outbox 0"), 20000);
        QTest::qWait(200);
        // The office log holds the station's log, line for line.
        QList<QByteArray> own = rig.home.read(QStringLiteral("LOG/demo.csv")).split('\n');
        // Splitting on '\n' leaves an empty piece after the final newline; it is dropped here so
        // the line counts match.
        own.removeAll(QByteArray());
        for (QByteArray& line : own)
            line.chop(1); // CR
        QCOMPARE(collector_process::lines(office, "st1"), own);
    }
};

QTEST_MAIN(tst_forwarding_dialog)
#include "tst_forwarding_dialog.moc"
