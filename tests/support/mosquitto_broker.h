#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

// A real mosquitto broker for one test, on a free loopback port, with a configuration file the
// test writes: anonymous by default, or with a password file, or TLS with a certificate
// authority the test makes with openssl. It keeps its messages on disk (persistence), so a
// stop and start is an outage, not a loss; and it queues any number of messages for a
// subscriber that is slow or away.
class mosquitto_broker {
public:
    mosquitto_broker() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    ~mosquitto_broker() { stop(); }

    int port() const { return port_; }
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    // Only this user, with this password, may connect.
    bool require_password(const QString& user, const QString& password) {
        const int rc = QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                         {QStringLiteral("-b"), QStringLiteral("-c"),
                                          file(QStringLiteral("passwords")), user, password});
        extra_ += "allow_anonymous false\npassword_file " +
                  file(QStringLiteral("passwords")).toUtf8() + "\n";
        return rc == 0;
    }

    // Makes a test certificate authority and a broker certificate for localhost and 127.0.0.1
    // signed by it; the broker then speaks TLS only. Returns the CA file, empty on failure.
    QString use_tls() {
        const QString ca = make_ca(QStringLiteral("ca"));
        if (ca.isEmpty())
            return QString();
        QFile ext(file(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return QString();
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        if (!openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                      "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}) ||
            !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                      "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile",
                      "server.ext"}))
            return QString();
        extra_ += "cafile " + file(QStringLiteral("ca.crt")).toUtf8() + "\ncertfile " +
                  file(QStringLiteral("server.crt")).toUtf8() + "\nkeyfile " +
                  file(QStringLiteral("server.key")).toUtf8() + "\n";
        return ca;
    }

    // Another certificate authority, which signed nothing the broker has.
    QString make_ca(const QString& name) {
        const QByteArray key = (name + QStringLiteral(".key")).toUtf8();
        const QByteArray crt = (name + QStringLiteral(".crt")).toUtf8();
        if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key.constData(), "-out", crt.constData(), "-days", "2",
                      "-subj", "/CN=Orva test CA"}))
            return QString();
        return file(QString::fromUtf8(crt));
    }

    bool start() {
        QFile config(file(QStringLiteral("mosquitto.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Run as root, mosquitto would switch to its own user, who can't read our files.
        const passwd* me = getpwuid(getuid());
        config.write("listener " + QByteArray::number(port_) + " 127.0.0.1\n" +
                     (extra_.contains("allow_anonymous") ? QByteArray()
                                                         : QByteArray("allow_anonymous true\n")) +
                     // As the README advises for the office broker: no limit on the records
                     // queued for a collector that is slow or away.
                     extra_ + "max_queued_messages 0\npersistence true\npersistence_location " +
                     dir_.path().toUtf8() + "/\nuser " + QByteArray(me ? me->pw_name : "root") +
                     "\nlog_dest file " + file(QStringLiteral("broker.log")).toUtf8() + "\n");
        config.close();
        process_.setProgram(QStringLiteral("mosquitto"));
        process_.setArguments({QStringLiteral("-c"), config.fileName()});
        process_.setStandardOutputFile(file(QStringLiteral("broker.out")), QIODevice::Append);
        process_.setStandardErrorFile(file(QStringLiteral("broker.out")), QIODevice::Append);
        process_.start();
        if (!process_.waitForStarted(10000))
            return false;
        return QTest::qWaitFor(
                   [this] {
                       if (process_.state() != QProcess::Running)
                           return true;
                       QTcpSocket s;
                       s.connectToHost(QHostAddress::LocalHost, quint16(port_));
                       return s.waitForConnected(200);
                   },
                   20000) &&
               process_.state() == QProcess::Running;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // A crash: no chance to save what it holds.
    void kill_hard() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    // Starts the next time without the state it saved (sessions, queues, retained messages).
    void forget_saved_state() { QFile::remove(file(QStringLiteral("mosquitto.db"))); }

    QByteArray log() const {
        QFile f(file(QStringLiteral("broker.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    bool openssl(std::initializer_list<const char*> arguments) {
        QStringList list;
        for (const char* a : arguments)
            list << QString::fromUtf8(a);
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(QStringLiteral("openssl"), list);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    QTemporaryDir dir_;
    int port_ = 0;
    QByteArray extra_;
    QProcess process_;
};
