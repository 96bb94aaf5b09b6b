/*
 * Runs orva_collect as a child process with fixed host, port and "test" prefix arguments, and
 * keeps everything it prints, standard output and error merged, in one growing text. start()
 * counts the "subscribed to" lines already seen before launching, then waits until a new one
 * appears. stop() sends SIGTERM, then kills the process if it is still running after 10 s. The
 * static helpers read a station's office log from disk.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

// orva_collect as the office runs it, with everything it prints kept.
class collector_process {
public:
    static QString program() { return QStringLiteral(ORVA_BIN_DIR "/bin/orva_collect"); }

    ~collector_process() { stop(); }

    // Starts it against the broker on port (topic prefix "test") and waits until it has
    // subscribed.
    bool start(int port, const QString& folder, const QStringList& extra = {}) {
        process_.setProgram(program());
        process_.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("--port"), QString::number(port),
                                          QStringLiteral("--prefix"), QStringLiteral("test")} +
                              extra + QStringList{folder});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Counted before starting because output_ keeps earlier runs: if one run already printed
        // one "subscribed to", a restart waits for a second.
        const int seen = subscriptions();
        process_.start();
        return process_.waitForStarted(10000) &&
               QTest::qWaitFor([&] { return subscriptions() > seen; }, 30000);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        // SIGTERM first so the collector ends on its own; a hard kill only after 10 s.
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
        // Collects the last output so output() still shows it once the process has ended.
        output();
    }

    QString output() {
        if (process_.isOpen())
            output_ += QString::fromLocal8Bit(process_.readAll());
        return output_;
    }
    int subscriptions() { return output().count(QLatin1String("subscribed to")); }

    // The record lines (no headers) of a station's office log.
    static QList<QByteArray> records(const QString& folder, const QString& station) {
        QList<QByteArray> found;
        for (const QByteArray& line : lines(folder, station))
            if (!line.startsWith("Record,"))
                found << line;
        return found;
    }
    static QList<QByteArray> lines(const QString& folder, const QString& station) {
        // For folder "/tmp/o" and station "S1" this reads "/tmp/o/S1/LOG/S1.csv".
        return lines(folder + QLatin1Char('/') + station + QStringLiteral("/LOG/") + station +
                     QStringLiteral(".csv"));
    }
    // The lines of one file, without their line ends.
    static QList<QByteArray> lines(const QString& path) {
        QFile f(path);
        QList<QByteArray> found;
        // A missing or unreadable file gives an empty list, not a failure.
        if (!f.open(QIODevice::ReadOnly))
            return found;
        // Empty lines are dropped, and the CR of a CR LF ending is chopped.
        for (QByteArray line : f.readAll().split('\n'))
            if (!line.isEmpty())
                found << line.chopped(line.endsWith('\r') ? 1 : 0);
        return found;
    }

    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString output_;
};
