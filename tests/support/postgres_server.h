#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <libpq-fe.h>

#include <pwd.h>
#include <unistd.h>

// A real PostgreSQL server for one test, made in a temporary folder (initdb) and reached
// through a socket in that folder only (no TCP port, nothing shared with other tests). The
// server refuses to run as root, so under root (the CI) it runs as "nobody", which owns the
// folder. Its binaries come from PATH or Debian's /usr/lib/postgresql/<version>/bin.
class postgres_server {
public:
    postgres_server() { bin_ = find_bin(); }
    ~postgres_server() { stop(); }

    // Syncs to the disk as a production server does (benchmarks); tests spare the disk.
    bool durable = false;

    // Empty when the server binaries are there, else what is missing (for QSKIP).
    QString missing() const {
        return bin_.isEmpty() ? QStringLiteral("the PostgreSQL server (initdb, pg_ctl) is not "
                                               "installed; tools/install-deps.sh installs it")
                              : QString();
    }

    // Makes the cluster (once) and starts the server. The database "orva" belongs to the
    // user "orva", who logs in without a password through the socket.
    bool start() {
        if (bin_.isEmpty())
            return false;
        if (!QFileInfo::exists(data() + QStringLiteral("/PG_VERSION"))) {
            if (getuid() == 0) {
                const passwd* nobody = getpwnam("nobody");
                if (!nobody || ::chown(dir_.path().toLocal8Bit().constData(), nobody->pw_uid,
                                       nobody->pw_gid) != 0)
                    return false;
            }
            if (!run(bin_ + QStringLiteral("/initdb"),
                     {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("orva"),
                      QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
                      QStringLiteral("UTF8"), QStringLiteral("--no-sync")}))
                return false;
        }
        // fsync off: a test's data need not survive a power cut, and it spares the disk.
        const QString options =
            QStringLiteral("-c listen_addresses='' -k %1").arg(dir_.path()) +
            (durable ? QString() : QStringLiteral(" -c fsync=off -c full_page_writes=off"));
        if (!run(bin_ + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), data(), QStringLiteral("-l"), dir_.path() + "/server.log",
                  QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("60"), QStringLiteral("start")}))
            return false;
        if (!created_) {
            PGconn* c = PQconnectdb(admin_uri().toUtf8().constData());
            const bool ok = PQstatus(c) == CONNECTION_OK;
            if (ok)
                PQclear(PQexec(c, "CREATE DATABASE orva OWNER orva"));
            PQfinish(c);
            created_ = ok;
        }
        return created_;
    }

    void stop() {
        if (!bin_.isEmpty() && QFileInfo::exists(data() + QStringLiteral("/postmaster.pid")))
            run(bin_ + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data(), QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")});
    }

    // The libpq URI of the database "orva" (the socket folder as host).
    QString uri(const QString& database = QStringLiteral("orva")) const {
        return QStringLiteral("postgresql://orva@/%1?host=%2")
            .arg(database, QString::fromUtf8(QUrl::toPercentEncoding(dir_.path())));
    }
    QString admin_uri() const { return uri(QStringLiteral("postgres")); }

    // The rows of a query, each as its fields joined by "|" (NULL as "NULL").
    QStringList query(const QString& sql) const {
        QStringList rows;
        PGconn* c = PQconnectdb(uri().toUtf8().constData());
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                QStringList fields;
                for (int f = 0; f < PQnfields(r); ++f)
                    fields << (PQgetisnull(r, i, f) ? QStringLiteral("NULL")
                                                    : QString::fromUtf8(PQgetvalue(r, i, f)));
                rows << fields.join(QLatin1Char('|'));
            }
        } else {
            rows << QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(c));
        }
        PQclear(r);
        PQfinish(c);
        return rows;
    }
    QString value(const QString& sql) const { return query(sql).value(0); }

    QString log() const {
        QFile f(dir_.path() + QStringLiteral("/server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QString data() const { return dir_.path() + QStringLiteral("/data"); }

    static QString find_bin() {
        const QString on_path = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
        if (!on_path.isEmpty() &&
            QFileInfo::exists(QFileInfo(on_path).canonicalPath() + QStringLiteral("/initdb")))
            return QFileInfo(on_path).canonicalPath();
        QDir versions(QStringLiteral("/usr/lib/postgresql"));
        const QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (int i = found.size() - 1; i >= 0; --i) {
            const QString bin = versions.filePath(found.at(i)) + QStringLiteral("/bin");
            if (QFileInfo::exists(bin + QStringLiteral("/pg_ctl")) &&
                QFileInfo::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        return QString();
    }

    // As the folder's owner: under root, as nobody.
    bool run(const QString& program, const QStringList& arguments) const {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        if (getuid() == 0)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                QStringLiteral("--"), program} +
                        arguments);
        else
            p.start(program, arguments);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            qWarning("%s failed: %s%s", qPrintable(program), p.readAllStandardError().constData(),
                     p.readAllStandardOutput().constData());
            return false;
        }
        return true;
    }

    QTemporaryDir dir_;
    QString bin_;
    bool created_ = false;
};
