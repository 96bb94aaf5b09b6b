// The recorder as a process: the folder tree on first start, one instance per tree, and a
// clean stop that removes the lock.

#include "test_home.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

QString recorder_program() {
    return QStringLiteral(ORVA_BIN_DIR "/bin/orva_recorder");
}

QProcessEnvironment environment_for(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

class tst_single_instance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void second_start_is_refused_and_close_releases_the_lock() {
        QTemporaryDir dir;
        const QString home = dir.path() + QStringLiteral("/ORVA50"); // not there yet
        QProcess first;
        first.setProcessEnvironment(environment_for(home));
        first.start(recorder_program(), {});
        QVERIFY(first.waitForStarted());
        const QString lock = home + QStringLiteral("/ORVA_INSTANCE");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 15000);
        for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
            QVERIFY2(QFileInfo(home + QLatin1Char('/') + QLatin1String(sub)).isDir(), sub);
        // The guide that Help opens is put in place on first start.
        QTRY_VERIFY(QFileInfo(home + QStringLiteral("/Devices/orva-guidev2.pdf")).size() > 1000);

        QProcess second;
        second.setProcessEnvironment(environment_for(home));
        second.start(recorder_program(), {});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 255); // -1 as the system reports it
        QVERIFY(second.readAllStandardError().contains("Can not run more than once"));
        QCOMPARE(first.state(), QProcess::Running);

        // A termination request closes the window as the user would.
        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(lock));
    }

    void stale_lock_of_a_dead_instance_is_taken_over() {
        test_home home;
        // A lock file naming a process that no longer exists, as a crash leaves it.
        home.write(QStringLiteral("ORVA_INSTANCE"),
                   "999999\norva_recorder\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        QProcess recorder;
        recorder.setProcessEnvironment(environment_for(home.path()));
        recorder.start(recorder_program(), {});
        QVERIFY(recorder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(home.read(QStringLiteral("ORVA_INSTANCE"))
                                     .startsWith(QByteArray::number(recorder.processId())),
                                 15000);
        ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
        QVERIFY(recorder.waitForFinished(15000));
        QCOMPARE(recorder.exitCode(), 0);
    }

    void unwritable_base_folder_is_refused() {
        QTemporaryDir dir;
        QFile blocker(dir.path() + QStringLiteral("/ORVA50"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        QProcess recorder;
        recorder.setProcessEnvironment(environment_for(blocker.fileName()));
        recorder.start(recorder_program(), {});
        QVERIFY(recorder.waitForFinished(15000));
        QCOMPARE(recorder.exitCode(), 255);
        QVERIFY(recorder.readAllStandardError().contains("can not be written"));
    }
};

QTEST_GUILESS_MAIN(tst_single_instance)
#include "tst_single_instance.moc"
