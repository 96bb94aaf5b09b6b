// Built under ThreadSanitizer only, and run on the instrumented QtCore the suite runs on: the
// suppression file hides nothing of ours, and Qt's own hand-offs report nothing. Each case runs
// race_probe with that file and looks at what the sanitizer says.

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class tst_race_detection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reports_our_races_and_only_those_data() {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<bool>("reported");
        // A copy made inside QtCore (memcpy) of bytes another thread writes in place: the
        // shared-buffer fault, which a suppression of everything called from QtCore would hide.
        QTest::newRow("write in place while copying") << "write-while-copying" << true;
        // What unshared() exists for: a copy taken under the lock shares the buffer, and is read
        // after the lock while the owner writes the original in place.
        QTest::newRow("shared copy read after the lock") << "shared-copy-under-lock" << true;
        QTest::newRow("deep copy read after the lock") << "unshared-copy-under-lock" << false;
        // Arguments of queued signals cross threads through Qt's event queue.
        QTest::newRow("queued signal arguments") << "queued-texts" << false;
    }

    void reports_our_races_and_only_those() {
        QFETCH(QString, probe);
        QFETCH(bool, reported);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // On stderr, where this test reads it, rather than in the build's report folder.
        environment.insert(
            QStringLiteral("TSAN_OPTIONS"),
            QStringLiteral("suppressions=" ORVA_SOURCE_DIR "/tests/support/tsan.supp:exitcode=66"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(ORVA_BIN_DIR "/tests/integration/race_probe"), {probe});
        QVERIFY(process.waitForFinished(90000));
        const QByteArray output = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(output.contains("WARNING: ThreadSanitizer: data race") == reported,
                 output.left(4000).constData());
        QCOMPARE(process.exitCode(), reported ? 66 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_race_detection)
#include "tst_race_detection.moc"
