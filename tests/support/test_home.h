/*
 * Gives each test a fresh temporary folder and points ORVA_HOME at it for the object's lifetime,
 * with the Devices, Config, LOG, temp and dev sub-folders already made. The destructor body puts
 * back the previous ORVA_HOME first, and only then does the QTemporaryDir member delete the tree.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// A fresh, empty folder tree for one test, made the recorder's base folder through ORVA_HOME.
class test_home {
public:
    test_home() {
        Q_ASSERT(dir_.isValid());
        previous_ = qgetenv("ORVA_HOME");
        qputenv("ORVA_HOME", dir_.path().toUtf8());
        for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
            QDir(dir_.path()).mkpath(QLatin1String(sub));
    }
    ~test_home() { qputenv("ORVA_HOME", previous_); }

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const {
        return dir_.path() + QLatin1Char('/') + relative;
    }

    void write(const QString& relative, const QByteArray& content) const {
        QFile f(file(relative));
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.fileName()));
        f.write(content);
    }
    // A missing or unreadable file reads as an empty array, the same as an empty file.
    QByteArray read(const QString& relative) const {
        QFile f(file(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};
