#pragma once

#include "process_signals.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

// A field station for the headless recorder: a folder tree whose config.xml logs the demo bus's
// temperature probe (address 1, column D) from the bus simulator over TCP, and orva_recorderd
// run on it as a process.

constexpr int station_deadline_ms = 30000;

inline QString recorderd_program() {
    return QStringLiteral(ORVA_BIN_DIR "/bin/orva_recorderd");
}

// config.xml for the simulator at `address` (host:port); extra attributes go on the config
// element as they stand (for example " ResumeLogging=\"1\"").
inline QByteArray station_config(const QString& address, const QString& log_file, int interval,
                                 const QByteArray& extra = QByteArray()) {
    return "<!DOCTYPE CoreConfig>\n<main>\n <config PortNo=\"" + address.toUtf8() +
           "\" LogInterval=\"" + QByteArray::number(interval) + "\" Filename=\"" +
           log_file.toUtf8() + "\" CommMode=\"5\" ScanPause=\"200\"" + extra +
           "/>\n <device addr=\"1\" id=\"114ORVA    TEMP01 1.0SN1001\" config=\"orva_temp01.xml\""
           " start=\"D\"/>\n</main>\n";
}

// The record lines of a log (every line that starts with a digit).
inline QList<QByteArray> record_lines(const QByteArray& log) {
    QList<QByteArray> records;
    for (const QByteArray& line : log.split('\n'))
        if (!line.isEmpty() && line.at(0) >= '0' && line.at(0) <= '9')
            records << line.trimmed();
    return records;
}

// The header lines ("Record,Date,Time,..." as far as the record's columns go).
inline int header_count(const QByteArray& log) {
    int headers = 0;
    for (const QByteArray& line : log.split('\n'))
        headers += line.startsWith("Record,") ? 1 : 0;
    return headers;
}

// orva_recorderd on a folder tree; its standard output and error are collected as it runs.
class recorderd_process {
public:
    explicit recorderd_process(QString program = recorderd_program())
        : program_(std::move(program)) {}
    ~recorderd_process() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(station_deadline_ms);
        }
    }

    void start(const QString& home, const QStringList& arguments,
               const QProcessEnvironment& extra_env = QProcessEnvironment()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVA_HOME"), home);
        for (const QString& key : extra_env.keys())
            env.insert(key, extra_env.value(key));
        process_.setProcessEnvironment(env);
        process_.start(program_, arguments);
        QVERIFY2(process_.waitForStarted(station_deadline_ms), qPrintable(process_.errorString()));
    }

    // Everything written to standard output so far.
    QByteArray output() {
        out_ += process_.readAllStandardOutput();
        return out_;
    }
    QByteArray errors() {
        err_ += process_.readAllStandardError();
        return err_;
    }

    // SIGTERM once the program catches it, then its end.
    void terminate() {
        QTRY_VERIFY_WITH_TIMEOUT(catches_sigterm(process_.processId()), station_deadline_ms);
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        QVERIFY(process_.waitForFinished(station_deadline_ms));
        output();
        errors();
    }
    // As a power cut or kill -9 ends it: nothing of the program runs any more.
    void kill_hard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        QVERIFY(process_.waitForFinished(station_deadline_ms));
        output();
    }
    bool finished(int ms) {
        const bool done = process_.waitForFinished(ms);
        output();
        errors();
        return done;
    }

    QProcess& process() { return process_; }

private:
    QString program_;
    QProcess process_;
    QByteArray out_;
    QByteArray err_;
};
