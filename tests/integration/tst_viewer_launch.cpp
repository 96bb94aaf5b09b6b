// The recorder's View > Chart n: starting the chart viewer, and raising it instead of starting a
// second one. Runs the real orva_plot (offscreen), found in <base>/bin as in an installation.

#include "folders.h"
#include "test_home.h"
#include "viewer_launch.h"

#include <QLockFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

constexpr int deadline_ms = 15000;

// The process holding a chart's lock, read without touching the lock: taking it to look would
// race with the viewer starting at that moment.
qint64 lock_holder(int chart) {
    qint64 pid = 0;
    QString host, application;
    return QLockFile(plot_lock_path(chart)).getLockInfo(&pid, &host, &application) ? pid : 0;
}

QStringList command_line(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    const QList<QByteArray> fields = f.readAll().split('\0');
    for (int i = 0; i + 1 < fields.size(); ++i) // the text ends with a zero
        parts << QString::fromLocal8Bit(fields.at(i));
    return parts;
}

// The viewer is started detached: it is no child of this test, so it is asked to end (also when
// a check fails: it shares the test's output) and its end is seen by its lock file going away.
struct viewer_ender {
    qint64 pid = 0;
    int chart = 0;
    ~viewer_ender() {
        if (pid <= 0)
            return;
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(plot_lock_path(chart)), deadline_ms);
    }
};

} // namespace

class tst_viewer_launch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chart_2_starts_one_viewer_and_then_raises_it() {
        test_home home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QFile::link(QStringLiteral(ORVA_BIN_DIR "/bin/orva_plot"),
                            home.file(QStringLiteral("bin/orva_plot"))));
        QCOMPARE(viewer_launch::viewer_program(), home.file(QStringLiteral("bin/orva_plot")));

        viewer_launch launcher;
        QSignalSpy raised(&launcher, &viewer_launch::raised);
        QSignalSpy console(&launcher, &viewer_launch::printline);
        QCOMPARE(launcher.launch(2), viewer_launch::started);
        const qint64 pid = launcher.process_id(2);
        viewer_ender ender{pid, 2};
        QVERIFY(pid > 0);
        // A double click: the viewer may not hold its lock yet, but no second one starts.
        const viewer_launch::outcome again = launcher.launch(2);
        QVERIFY(again == viewer_launch::already_starting || again == viewer_launch::raise_asked);
        QCOMPARE(launcher.process_id(2), pid);
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(2), pid, deadline_ms);
#ifndef Q_OS_WIN
        // The viewer listens for the recorder a moment after it takes its lock (a few
        // milliseconds, longer on a busy machine); asked in between, it cannot answer.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(plot_socket_name(2)), deadline_ms);
#endif
#ifdef Q_OS_LINUX
        QCOMPARE(command_line(pid).mid(1), QStringList{QStringLiteral("p=2")});
#endif

        raised.clear();
        QCOMPARE(launcher.launch(2), viewer_launch::raise_asked);
        QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, deadline_ms);
        QCOMPARE(raised.at(0).at(0).toInt(), 2);
        QCOMPARE(launcher.process_id(2), pid); // nothing else was started
        QCOMPARE(lock_holder(3), qint64(0));
        QCOMPARE(console.count(), 0);
    }

    void a_missing_viewer_program_is_reported() {
        test_home home; // no bin/orva_plot here, none beside the test program
        viewer_launch launcher;
        QSignalSpy console(&launcher, &viewer_launch::printline);
        QCOMPARE(launcher.launch(1), viewer_launch::not_started);
        QCOMPARE(launcher.process_id(1), qint64(0));
        QCOMPARE(console.count(), 1);
        QVERIFY(
            console.at(0).at(0).toString().startsWith(QStringLiteral("Chart 1: can not start")));
    }

    void a_viewer_that_does_not_answer_is_reported() {
        test_home home;
        QLockFile held(plot_lock_path(4)); // a viewer holds the lock but listens nowhere
        QVERIFY(held.tryLock(0));
        viewer_launch launcher;
        QSignalSpy console(&launcher, &viewer_launch::printline);
        QCOMPARE(launcher.launch(4), viewer_launch::raise_asked);
        QTRY_COMPARE_WITH_TIMEOUT(console.count(), 1, deadline_ms);
        QVERIFY(
            console.at(0).at(0).toString().startsWith(QStringLiteral("Chart 4: can not reach")));
        QCOMPARE(launcher.process_id(4), qint64(0));
    }
};

QTEST_GUILESS_MAIN(tst_viewer_launch)
#include "tst_viewer_launch.moc"
