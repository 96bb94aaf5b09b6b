/*
 * Builds every path of the recorder's folder tree from one base folder, which is read from the
 * environment again on each call, so all paths follow a change of ORVA_HOME. It also judges paths:
 * whether a name can be a log file name, and whether a file written at a path would really land
 * inside the tree once links are followed. Finally it creates the tree and copies bundled files
 * into it. Other code joins these paths; nothing here opens a file except the copy.
 */
#include "folders.h"

#include "text_limits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QString base_folder() {
    // A variable that is set but empty counts as not set.
    QString base = qEnvironmentVariable("ORVA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/ORVA50");
    // cleanPath drops a trailing slash, so the next step adds exactly one: "/srv/orva/" becomes
    // "/srv/orva" and then "/srv/orva/".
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

QString plot_socket_name(int chart) {
    const QString path = base_folder() + QStringLiteral("plotsock%1").arg(chart);
#ifndef Q_OS_WIN
    // A Unix socket address holds 107 bytes of path.
    if (QFile::encodeName(path).size() < 100)
        return path;
#endif
    // The first 16 hex digits of the base folder's hash keep the sockets of two trees apart, and
    // the chart number keeps apart the charts of one tree, for example "orva-plot-<16 hex>-2".
    const QByteArray hash =
        QCryptographicHash::hash(base_folder().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("orva-plot-%1-%2").arg(QString::fromLatin1(hash)).arg(chart);
}

QString serial_device_path(int port_number) {
    const QString link = base_folder() + QStringLiteral("dev/COM%1").arg(port_number);
    // exists() follows links, so a dangling COMn link fails it; isSymLink() still picks the link,
    // and the error then surfaces when the port is opened.
    if (QFileInfo::exists(link) || QFileInfo(link).isSymLink())
        return link;
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port_number);
#else
    // Port numbers count from 1 and ttyS from 0: COM1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(port_number - 1);
#endif
}

QString log_file_name_problem(const QString& name) {
    // The checks run in order and the first that matches is the reason given: "a/b:c" is reported
    // for its separator, not its colon.
    QString why;
    if (name.isEmpty())
        why = QStringLiteral("it is empty");
    else if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        why = QStringLiteral("it contains a folder separator");
    else if (name.contains(QLatin1Char(':')))
        why = QStringLiteral("it contains a colon (a drive letter)");
    else if (name == QLatin1String(".") || name == QLatin1String(".."))
        why = QStringLiteral("it names a folder");
    else if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; }))
        why = QStringLiteral("it contains a control character");
    if (why.isEmpty())
        return QString();
    return QStringLiteral("The log file name \"%1\" is not allowed: %2. Give a plain file name "
                          "such as data.csv; the log file is always kept in the LOG folder.")
        .arg(quoted_text(name), why);
}

namespace {

// Where a path really leads once every link on the way is followed, whether or not the file
// exists yet; empty when the links go round in a circle.
QString real_location(const QString& path, int depth = 0) {
    // A chain of more than 40 links is taken as a circle, and the result is empty.
    if (depth > 40)
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink())
        return real_location(info.symLinkTarget(), depth + 1);
    if (info.exists())
        return info.canonicalFilePath();
    // A file that does not exist yet is judged by where its folder really leads, with its own name
    // appended.
    const QString folder = info.absolutePath();
    if (folder == info.absoluteFilePath()) // the root itself
        return folder;
    const QString real_folder = real_location(folder, depth + 1);
    if (real_folder.isEmpty())
        return QString();
    return QDir::cleanPath(real_folder + QLatin1Char('/') + info.fileName());
}

bool within(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

QString outside_tree_problem(const QString& path) {
    const QString base = QDir::cleanPath(base_folder());
    // A plain text comparison comes first; a path outside the tree is left to other checks.
    if (!within(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), base))
        return QString();
    // The base itself is resolved too, so a base folder that is a link still contains its own
    // files.
    const QString real_base = real_location(base);
    const QString real = real_location(path);
    // An empty result (a circle of links) on either side counts as outside.
    if (!real.isEmpty() && !real_base.isEmpty() && within(real, real_base))
        return QString();
    return QStringLiteral("it is a link (or lies in a linked folder) that leads outside %1")
        .arg(base);
}

bool ensure_folder_tree() {
    const QString base = base_folder();
    bool ok = true;
    // The empty entry creates the base folder itself; "&& ok" comes after mkpath so every folder
    // is still tried after one fails.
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
        if (QFileInfo::exists(target))
            continue;
        // A failed copy is neither counted nor reported.
        if (QFile::copy(file.absoluteFilePath(), target)) {
            // Copies of read-only resources come out read-only; the user owns them now.
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
            ++copied;
        }
    }
    return copied;
}
