/*
 * Reads the station id from the Id attribute of a station element in an XML file at the given
 * path. When that id is missing or fails is_station_id, it draws 64 random bits, writes them as 16
 * hexadecimal digits into a new StationConfig document at the same path, and returns them.
 */
#include "station_identity.h"

#include "folders.h"
#include "xml_files.h"

#include <QRandomGenerator>

QString station_identity_path() {
    return folder_path(QStringLiteral("station.xml"), config_folder);
}

// The code below 128 test limits letters and digits to ASCII, so an accented letter fails even
// though isLetterOrNumber accepts it.
bool is_station_id(const QString& id) {
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            return false;
    return true;
}

QString station_identity(const QString& path, QString* problem) {
    QString id;
    // If several station elements occur, the last one read wins; with none, id stays empty and
    // fails the check below.
    read_start_elements(path, [&id](const QString& element, const QXmlStreamAttributes& a) {
        if (element == QLatin1String("station"))
            id = attribute(a, "Id").trimmed();
    });
    if (is_station_id(id))
        return id;
    // None yet (or one spoiled by hand): a new one. 64 random bits make two alike unlikely
    // among any number of stations an office will have.
    const quint64 bits = QRandomGenerator::system()->generate64();
    // Zero padding keeps the width at 16, so bits 0xab give 00000000000000ab.
    id = QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
    QDomDocument document = new_document(QStringLiteral("StationConfig"), QStringLiteral("main"));
    QDomElement station = document.createElement(QStringLiteral("station"));
    station.setAttribute(QStringLiteral("Id"), id);
    document.documentElement().appendChild(station);
    if (write_document(path, document) != 0) {
        if (problem)
            *problem = QStringLiteral("can not write %1").arg(path);
        // The new id is not kept on failure, so the next call draws a different one.
        return QString();
    }
    return id;
}
