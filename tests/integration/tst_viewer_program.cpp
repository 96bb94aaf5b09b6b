// orva_plot as a process: its chart number, its lock while it runs, a second copy of the same
// chart, and a clean end on a termination request.

#include "process_signals.h"
#include "test_home.h"

#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

constexpr int deadline_ms = 15000;

QString viewer_program() {
    return QStringLiteral(ORVA_BIN_DIR "/bin/orva_plot");
}

void start(QProcess& viewer, const QString& home, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(viewer_program(), arguments);
    QVERIFY(viewer.waitForStarted(deadline_ms));
}

// The process holding a lock file, read without touching the lock: taking it to look would race
// with a viewer starting at that moment.
qint64 lock_holder(const QString& path) {
    qint64 pid = 0;
    QString host, application;
    return QLockFile(path).getLockInfo(&pid, &host, &application) ? pid : 0;
}

void stop(QProcess& viewer) {
    QTRY_VERIFY_WITH_TIMEOUT(catches_sigterm(viewer.processId()), deadline_ms);
    ::kill(static_cast<pid_t>(viewer.processId()), SIGTERM);
    QVERIFY(viewer.waitForFinished(deadline_ms));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
}

} // namespace

class tst_viewer_program : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chart_3_holds_its_lock_until_it_ends() {
        test_home home;
        const QString lock = home.file(QStringLiteral("plotlock3"));
        QProcess first;
        start(first, home.path(), {QStringLiteral("p=3")});
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(lock), first.processId(), deadline_ms);

        // A second copy of chart 3 runs, without the lock.
        QProcess second;
        start(second, home.path(), {QStringLiteral("p=3")});
        QTRY_VERIFY_WITH_TIMEOUT(catches_sigterm(second.processId()), deadline_ms);
        QCOMPARE(second.state(), QProcess::Running);
        stop(second);
        QCOMPARE(lock_holder(lock), first.processId());

        stop(first);
        QVERIFY(!QFileInfo::exists(lock));
        QVERIFY(home.read(QStringLiteral("Config/plotcfg3")).startsWith("ser1_column="));
    }

    void arguments_that_name_no_chart_give_chart_0_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("p=abc") << QStringList{QStringLiteral("p=abc")};
    }
    void arguments_that_name_no_chart_give_chart_0() {
        QFETCH(QStringList, arguments);
        test_home home;
        QProcess viewer;
        start(viewer, home.path(), arguments);
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(home.file(QStringLiteral("plotlock0"))),
                                  viewer.processId(), deadline_ms);
        stop(viewer);
        QVERIFY(QFileInfo::exists(home.file(QStringLiteral("Config/plotcfg0"))));
    }
};

QTEST_GUILESS_MAIN(tst_viewer_program)
#include "tst_viewer_program.moc"
