#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

// The bus simulator as a separate process, as a user runs it.
class sim_process {
public:
    static QString program() { return QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim"); }
    static QString example(const char* name) {
        return QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples/") + QLatin1String(name);
    }

    // Another build of the simulator (an installed one) may be given.
    explicit sim_process(QString program_path = program())
        : program_path_(std::move(program_path)) {}
    ~sim_process() { stop(); }

    // Over TCP on a free loopback port; returns the port text for the recorder ("127.0.0.1:n").
    QString start_tcp(const QString& bus_file, const QStringList& extra = {}) {
        start(QStringList{QStringLiteral("--tcp"), QStringLiteral("0")} + extra +
              QStringList{bus_file});
        const QString line = first_line();
        const QString prefix = QStringLiteral("listening on ");
        if (!line.startsWith(prefix))
            return QString();
        return line.mid(prefix.size()).trimmed();
    }

    // On a pseudo-terminal linked at `link` (e.g. <base>/dev/COM3).
    bool start_pty(const QString& bus_file, const QString& link, const QStringList& extra = {}) {
        start(QStringList{QStringLiteral("--link"), link} + extra + QStringList{bus_file});
        return QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, 10000);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    QProcess& process() { return process_; }

private:
    void start(const QStringList& arguments) {
        process_.setProgram(program_path_);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        QVERIFY2(process_.waitForStarted(5000), qPrintable(process_.errorString()));
    }
    QString first_line() {
        if (!QTest::qWaitFor(
                [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                10000))
            return QString();
        return QString::fromLocal8Bit(process_.readLine());
    }

    QString program_path_;
    QProcess process_;
};
