/*
 * Lists the serial devices of this computer and manages the <base>/dev/COMn links that map port
 * numbers to them. present_serial_devices merges two sources into one map keyed by device node:
 * QSerialPortInfo's ports and the entries of a by-id folder. A port and the by-id link that
 * resolves to it therefore become one entry. label turns an entry into one console line.
 * link_com_port and com_port_link_target both work through com_link_path, so they read and write
 * the same link.
 */
#include "serial_devices.h"

#include "folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Starts from the node's file name. The by-id name is added only when nothing else is known: path
// /dev/ttyUSB0 with a by_id but no maker, product or serial gives "ttyUSB0: " followed by the
// by-id file name.
QString serial_device::label() const {
    QString text = QFileInfo(path).fileName();
    QStringList about;
    const QString what = (maker + QLatin1Char(' ') + product).trimmed();
    if (!what.isEmpty())
        about << what;
    if (!serial_number.isEmpty())
        about << QStringLiteral("serial ") + serial_number;
    if (about.isEmpty() && !by_id.isEmpty())
        about << QFileInfo(by_id).fileName();
    if (!about.isEmpty())
        text += QStringLiteral(": ") + about.join(QStringLiteral(", "));
    return text;
}

QString default_by_id_folder() {
    return QStringLiteral("/dev/serial/by-id");
}

QVector<serial_device> present_serial_devices(const QString& by_id_folder) {
    QMap<QString, serial_device> found; // by device node
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        const QString path = port.systemLocation();
        if (port.manufacturer().isEmpty() && port.description().isEmpty() &&
            port.serialNumber().isEmpty() && !port.hasVendorIdentifier())
            continue;
        // The key is the node with links resolved, so that a by-id entry pointing at the same node
        // lands on this entry. A path that does not resolve is kept as given.
        serial_device& device = found[QFileInfo(path).canonicalFilePath().isEmpty()
                                          ? path
                                          : QFileInfo(path).canonicalFilePath()];
        device.path = path;
        device.maker = port.manufacturer();
        device.product = port.description();
        device.serial_number = port.serialNumber();
    }
    const QDir by_id(by_id_folder);
    for (const QFileInfo& entry :
         by_id.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString node = entry.canonicalFilePath();
        if (node.isEmpty()) // a link whose device is gone
            continue;
        serial_device& device = found[node];
        // A by-id device QSerialPortInfo did not report still gets a path: the node its link
        // resolves to.
        if (device.path.isEmpty())
            device.path = node;
        // Entries come sorted by name, so when several by-id names lead to one node, the first in
        // name order is kept.
        if (device.by_id.isEmpty())
            device.by_id = entry.absoluteFilePath();
    }
    // QMap yields its values in key order, which gives the order of node paths.
    return found.values().toVector();
}

bool may_open_device(const QString& path) {
#ifdef Q_OS_UNIX
    // access() checks against the real user and group, which is what membership in the dialout
    // group changes.
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(path)
    return true;
#endif
}

QString dialout_advice() {
    return QStringLiteral(
        "add yourself to the dialout group: sudo usermod -aG dialout $USER, then log in again");
}

namespace {

QString com_link_path(int port_number) {
    return base_folder() + QStringLiteral("dev/COM%1").arg(port_number);
}

} // namespace

QString com_port_link_target(int port_number) {
    const QFileInfo link(com_link_path(port_number));
    return link.isSymLink() ? link.symLinkTarget() : QString();
}

QString link_com_port(int port_number, const QString& target) {
    const QString path = com_link_path(port_number);
    const QFileInfo existing(path);
    if (existing.isSymLink()) {
        // A link that already leads to the same absolute target is left alone and counts as
        // success.
        if (existing.symLinkTarget() == QFileInfo(target).absoluteFilePath())
            return QString();
        if (!QFile::remove(path))
            return QStringLiteral("%1 cannot be replaced").arg(path);
    } else if (existing.exists()) {
        return QStringLiteral("%1 is a file, not a link; it is left as it is").arg(path);
    }
    // Creates the dev folder when it is missing; if that fails, the link call below fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::link(target, path))
        return QStringLiteral("%1 cannot be made").arg(path);
    return QString();
}
