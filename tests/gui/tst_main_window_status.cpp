// What the main window says when something keeps it from the bus or from logging, the guide of
// a first start, Orva > Exit and Help without a PDF viewer.

#include "logging_config_dialog.h"
#include "main_window.h"
#include "main_window_form.h"
#include "message_box_answers.h"
#include "sdi12_core.h"
#include "status_texts.h"
#include "test_home.h"
#include "variable_table.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A started window on a tree whose config.xml has the given attributes.
struct status_rig {
    test_home home;
    variable_table variables;
    sdi12_core core{variables};
    std::unique_ptr<MainWindow> window;

    explicit status_rig(const QByteArray& config) {
        home.write(QStringLiteral("Config/config.xml"), "<main><config " + config + "/></main>");
        window = std::make_unique<MainWindow>(core);
        window->main_tick();
        window->show();
        window->activateWindow(); // the function keys belong to the active window
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window.get()));
    }
    ~status_rig() { window->close_without_asking(); }

    QString status() const { return window->status_label->text(); }
    QString problem() const {
        return window->problem_label->isVisible() ? window->problem_label->text() : QString();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window.get()));
        QTest::keyClick(window.get(), key, modifiers);
    }
};

// A loopback port nobody listens on.
quint16 closed_port() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class tst_main_window_status : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A link that can't be opened: F9 asks no device and changes no binding, F2 does not
    // start, and the status line says why in red, with what to do.
    void a_link_that_cannot_be_opened_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("problem");
        QTest::newRow("serial port") << QByteArray("CommMode=\"0\" PortNo=\"3\"")
                                     << "COM3 cannot be opened: no such device. Choose the port "
                                        "in Orva > Configuration";
        const QByteArray port = QByteArray::number(closed_port());
        QTest::newRow("network converter")
            << QByteArray("CommMode=\"5\" PortNo=\"127.0.0.1:" + port + "\"")
            << QStringLiteral("127.0.0.1:%1 cannot be opened: connection refused. Check the "
                              "address in Orva > Configuration")
                   .arg(QString::fromLatin1(port));
    }
    void a_link_that_cannot_be_opened() {
        QFETCH(QByteArray, config);
        QFETCH(QString, problem);
        QTemporaryDir elsewhere; // COM3 stands for a device that is gone
        status_rig rig(config + " Filename=\"site.csv\" ScanPause=\"5\"");
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("gone")),
                            rig.home.file(QStringLiteral("dev/COM3"))));
        rig.core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].ident = QStringLiteral("113TEST    DEV1 1.0\r");
            d.list[1].listed = 1;
            d.list[1].cfg_file = QStringLiteral("one.xml");
            d.list[1].start_col = 3;
        });

        rig.press(Qt::Key_F9);
        QTRY_COMPARE_WITH_TIMEOUT(rig.problem(), problem, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.status().startsWith(QLatin1String("Scan not started      "
                                                                       "Logging N")),
                                 30000);
        QCOMPARE(rig.window->problem_label->palette().color(QPalette::WindowText),
                 QColor(200, 0, 0));
        const idev kept = rig.core.devices.lock()->list.at(1);
        QCOMPARE(kept.cfg_file, QStringLiteral("one.xml"));
        QCOMPARE(kept.ident, QStringLiteral("113TEST    DEV1 1.0\r"));
        QCOMPARE(rig.core.scans_started(), 0);
        auto* id = qobject_cast<QLabel*>(rig.window->ui.device_table->cellWidget(1, 1));
        QVERIFY(id);
        QCOMPARE(id->text(), kept.ident); // the list still shows the device

        rig.press(Qt::Key_F2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.problem(), QStringLiteral("Logging not started: ") + problem,
                                  30000);
        QVERIFY(!rig.window->logging());
        QVERIFY(!QFile::exists(rig.home.file(QStringLiteral("LOG/site.csv"))));
    }

    // Another address for the network converter while logging: logging pauses for the new
    // link and goes on in the same file, without a stop and without a second header.
    void another_link_while_logging_goes_on_in_the_same_file() {
        QTcpServer first, second;
        QVERIFY(first.listen(QHostAddress::LocalHost));
        QVERIFY(second.listen(QHostAddress::LocalHost));
        status_rig rig("CommMode=\"5\" LogInterval=\"1\" Filename=\"t.csv\" PortNo=\"127.0.0.1:" +
                       QByteArray::number(first.serverPort()) + "\"");
        QString console;
        QObject::connect(
            &rig.core, &sdi12_core::printline, rig.window.get(),
            [&](const QString& t) { console += t; }, Qt::QueuedConnection);
        rig.press(Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->logging(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.core.last_record_time() >= 0, 20000);

        rig.window->ui.actionComPort->trigger();
        logging_config_dialog* dialog = rig.window->comport_dialog;
        QVERIFY(dialog->isVisible());
        dialog->comportEdit->setText(QStringLiteral("127.0.0.1:%1").arg(second.serverPort()));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(second.hasPendingConnections() || second.waitForNewConnection(10),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            console.contains(QLatin1String("Logging resumed after the link change")), 20000);
        QVERIFY(console.contains(QLatin1String("Logging paused for the link change")));
        const int counted = rig.core.record_counter();
        QTRY_VERIFY_WITH_TIMEOUT(rig.core.record_counter() > counted, 20000);
        QVERIFY(rig.window->logging());
        QVERIFY(stop_text(rig.core).isEmpty());
        QCOMPARE(rig.home.read(QStringLiteral("LOG/t.csv")).count("Record,"), 1);
    }

    // A new tree logs into "none": F2 says so instead of logging time-only rows there.
    void f2_with_the_file_name_none_is_refused() {
        status_rig rig("CommMode=\"2\" Filename=\"none\"");
        rig.press(Qt::Key_F2);
        QCOMPARE(rig.problem(), QStringLiteral("Logging not started: the log file name is "
                                               "\"none\". Enter a file name in Orva > "
                                               "Configuration"));
        QVERIFY(rig.status().startsWith(QLatin1String("Logging N")));
        rig.window->ui.actionStart_Logging_2->trigger(); // the menu item alike
        QVERIFY(rig.problem().startsWith(QLatin1String("Logging not started: ")));
        QVERIFY(!rig.window->logging());
        QVERIFY(!QFile::exists(rig.home.file(QStringLiteral("LOG/none"))));
    }

    // An empty device list at the first start says where to begin; a known device ends that.
    void the_empty_device_list_guides_a_first_start() {
        status_rig rig("CommMode=\"2\"");
        QLabel* guide = rig.window->device_guide;
        QVERIFY(guide);
        QVERIFY(guide->isVisible());
        QVERIFY2(guide->text().contains(QLatin1String(
                     "Choose the port in Orva > Configuration, then press F9 to scan")),
                 qPrintable(guide->text()));
        QCOMPARE(rig.window->ui.device_table->rowCount(), 0);
        rig.core.devices.with([](sdi12_core::device_model& d) {
            d.list[0].ident = QStringLiteral("013TEST    DEV0 1.0\r");
            d.list[0].listed = 1;
        });
        rig.window->on_devlist_changed();
        QVERIFY(!guide->isVisible());
    }

    // Orva > Exit, and its key, close the window as closing it does: the same questions first.
    void exit_closes_the_window_after_the_same_questions() {
        status_rig rig("CommMode=\"2\" LogInterval=\"1\" Filename=\"t.csv\"");
        const QList<QAction*> items = rig.window->ui.menuOrva->actions();
        QCOMPARE(items.last(), rig.window->ui.actionExit);
        QCOMPARE(rig.window->ui.actionExit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        rig.press(Qt::Key_F2);
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->logging(), 10000);
        {
            message_box_answers answers({QMessageBox::Cancel}); // "Stop logging?"
            rig.press(Qt::Key_Q, Qt::ControlModifier);
            QCOMPARE(answers.answered(), 1);
        }
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->logging());
        message_box_answers answers({QMessageBox::Yes});
        rig.window->ui.actionExit->trigger();
        QCOMPARE(answers.answered(), 1);
        QVERIFY(!rig.window->isVisible());
    }

    // Without a program to show PDF files, Help says where the guide is and copies the path.
    void help_without_a_pdf_viewer_shows_the_guides_path() {
        status_rig rig("CommMode=\"2\"");
        rig.home.write(QStringLiteral("Devices/orva-guidev2.pdf"), "%PDF-1.4\n");
        const QString path =
            QDir::toNativeSeparators(rig.home.file(QStringLiteral("Devices/orva-guidev2.pdf")));
        QTemporaryDir no_programs;
        const QByteArray path_before = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(no_programs.path()));
        QGuiApplication::clipboard()->clear();
        message_box_answers answers({QMessageBox::Yes}); // "Copy Path"
        rig.window->ui.actionContents->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(answers.answered(), 1, 10000);
        qputenv("PATH", path_before);
        QVERIFY2(answers.texts.first().contains(path), qPrintable(answers.texts.first()));
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
    }
};

QTEST_MAIN(tst_main_window_status)
#include "tst_main_window_status.moc"
