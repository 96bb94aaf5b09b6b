/*
 * Builds each path the recorder uses from one base folder: ORVA_HOME, or ORVA50 under the home
 * folder, always with a closing slash. It also creates the folder tree and seeds it with files
 * that are not yet there.
 */
#include "folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString base_folder() {
    QString base = qEnvironmentVariable("ORVA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/ORVA50");
    base = QDir::cleanPath(QDir::fromNativeSeparators(base));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString folder_path(const QString& name, int kind) {
    QString sub;
    switch (kind) {
    case devices_folder:
        sub = QStringLiteral("Devices/");
        break;
    case config_folder:
        sub = QStringLiteral("Config/");
        break;
    case log_folder:
        sub = QStringLiteral("LOG/");
        break;
    default:
        break;
    }
    return base_folder() + sub + name;
}

QString temp_path(const QString& name) {
    return base_folder() + QStringLiteral("temp/") + name;
}

QString current_values_path() {
    return temp_path(QStringLiteral("orva_current.txt"));
}

QString default_import_folder() {
    return temp_path(QStringLiteral("attachments"));
}

QString instance_lock_path() {
    return base_folder() + QStringLiteral("ORVA_INSTANCE");
}

QString plot_lock_path(int chart) {
    return base_folder() + QStringLiteral("plotlock%1").arg(chart);
}

// Paths that fit stay as they are. Longer ones fall back to a name built from a hash of the base
// folder, so each base folder still gets its own socket per chart.
QString plot_socket_name(int chart) {
    const QString path = base_folder() + QStringLiteral("plotsock%1").arg(chart);
#ifndef Q_OS_WIN
    // A Unix socket address holds 107 bytes of path.
    if (QFile::encodeName(path).size() < 100)
        return path;
#endif
    // SHA-1 of the base folder, cut to 16 hexadecimal digits.
    const QByteArray hash =
        QCryptographicHash::hash(base_folder().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("orva-plot-%1-%2").arg(QString::fromLatin1(hash)).arg(chart);
}

QString serial_device_path(int port_number) {
    const QString link = base_folder() + QStringLiteral("dev/COM%1").arg(port_number);
    // A COMn link under dev in the base folder takes precedence over the system device. isSymLink
    // also catches a link whose target is missing, which exists reports as absent.
    if (QFileInfo::exists(link) || QFileInfo(link).isSymLink())
        return link;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port_number);
#else
    // Port numbers start at 1 and ttyS devices at 0, so COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port_number - 1);
#endif
}

bool ensure_folder_tree() {
    const QString base = base_folder();
    bool ok = true;
    for (const char* sub : {"", "Devices", "Config", "LOG", "temp", "dev"})
        ok = QDir().mkpath(base + QLatin1String(sub)) && ok;
    return ok;
}

int install_missing_files(const QString& source_dir, int kind) {
    int copied = 0;
    const QDir source(source_dir);
    const auto files = source.entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo& file : files) {
        const QString target = folder_path(file.fileName(), kind);
        // Existing files are never overwritten, so edits to earlier copies survive.
        if (QFileInfo::exists(target))
            continue;
        if (QFile::copy(file.absoluteFilePath(), target)) {
            // Copies of read-only resources come out read-only; the user owns them now.
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
            ++copied;
        }
    }
    return copied;
}
