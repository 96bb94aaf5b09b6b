// The recorder window and "Resume logging after a restart": a stop of the user's (F3, or the
// window closed) is not taken up again at the next start; a run ended by a termination signal
// (the session ends, the machine shuts down) is, continuing the log file.

#include "headless_station.h"
#include "main_window.h"
#include "message_box_answers.h"
#include "resume_state.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QtTest>

namespace {

constexpr int deadline_ms = 30000;

// No bus (comm mode "Modem"): the cycles still write a record a second.
const QByteArray config = "<main><config CommMode=\"2\" LogInterval=\"1\" Filename=\"t.csv\" "
                          "ResumeLogging=\"1\"/></main>";

// A key pressed in the window, made the active window first (its keys are window shortcuts).
void press(MainWindow& window, Qt::Key key) {
    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&window));
    QTest::keyClick(&window, key);
}

} // namespace

class tst_main_window_resume : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_way_logging_ended_decides_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("resumes");
        QTest::newRow("F3, then the window closed") << "F3" << false;
        QTest::newRow("window closed while logging") << "close" << false;
        QTest::newRow("termination signal while logging") << "signal" << true;
    }
    void the_way_logging_ended_decides() {
        QFETCH(QString, ending);
        QFETCH(bool, resumes);
        test_home home;
        home.write(QStringLiteral("Config/config.xml"), config);
        const QString log_file = QStringLiteral("LOG/t.csv");
        {
            variable_table variables;
            sdi12_core core{variables};
            MainWindow window(core);
            window.main_tick();
            window.show();
            press(window, Qt::Key_F2);
            QTRY_VERIFY_WITH_TIMEOUT(record_lines(home.read(log_file)).size() >= 2, deadline_ms);
            QCOMPARE(read_resume_state().logging, true);
            if (ending == QLatin1String("F3")) {
                press(window, Qt::Key_F3);
                // The worker writes the state file as it takes the stop.
                QTRY_COMPARE_WITH_TIMEOUT(read_resume_state().logging, false, deadline_ms);
                window.close();
            } else if (ending == QLatin1String("close")) {
                message_box_answers answers({QMessageBox::Yes}); // "Stop logging?"
                QVERIFY(window.close());
                QCOMPARE(answers.answered(), 1);
            } else {
                window.close_without_asking();
            }
            QVERIFY(core.isFinished());
        }
        QCOMPARE(read_resume_state().logging, resumes);
        const int before = int(record_lines(home.read(log_file)).size());

        variable_table variables;

        sdi12_core core{variables};
        MainWindow window(core);
        window.main_tick();
        window.show();
        if (resumes) {
            QTRY_VERIFY_WITH_TIMEOUT(record_lines(home.read(log_file)).size() >= before + 2,
                                     deadline_ms);
            const QByteArray log = home.read(log_file);
            QCOMPARE(header_count(log), 1);
            const QList<QByteArray> records = record_lines(log);
            for (int i = 0; i < records.size(); ++i)
                QVERIFY2(records.at(i).startsWith(QByteArray::number(i) + ','), log.constData());
        } else {
            QCOMPARE(core.mode_name(), QStringLiteral("IDLE"));
        }
        window.close_without_asking();
    }
};

QTEST_MAIN(tst_main_window_resume)
#include "tst_main_window_resume.moc"
