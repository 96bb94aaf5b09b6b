/*
 * Reads, writes and checks the forwarding settings, which live as attributes of one forward
 * element in an XML file. Reading starts from the struct's defaults and replaces only the
 * attributes that are present and non-empty. Writing puts every field back through a save file
 * that replaces the old copy in one step. The checks return an empty text when a value is usable,
 * else one sentence for the user: station_name_problem and topic_prefix_problem check one field
 * each, forward_settings_problem runs host, port, TLS file, prefix and station in that order and
 * stops at the first problem, and forward_file_problem does the same while quoting the bad value.
 */
#include "forward_settings.h"

#include "folders.h"
#include "xml_files.h"

#include <QFileInfo>
#include <QSaveFile>

// Every field takes part, the password included, so a change to any one setting makes the two
// unequal.
bool forward_settings::operator==(const forward_settings& o) const {
    return enabled == o.enabled && host == o.host && port == o.port && tls == o.tls &&
           ca_file == o.ca_file && user == o.user && password == o.password && prefix == o.prefix &&
           station == o.station;
}

QString forward_settings_path() {
    return folder_path(QStringLiteral("forward.xml"), config_folder);
}

forward_settings read_forward_settings(const QString& path) {
    forward_settings s;
    // The callback sees each start element; only those named forward are used, so when several
    // appear the later ones overwrite what the earlier ones set.
    read_start_elements(path, [&s](const QString& element, const QXmlStreamAttributes& a) {
        if (element != QLatin1String("forward"))
            return;
        // An absent or empty attribute keeps the default: Port="" keeps 1883, while Port="abc"
        // stores toInt's 0.
        const auto take = [&a](const char* name, auto store) {
            const QString text = attribute(a, name);
            if (!text.isEmpty())
                store(text);
        };
        // Any non-zero integer enables; text such as "yes" reads as 0 and so as off.
        take("Enabled", [&](const QString& t) { s.enabled = t.toInt() != 0; });
        take("Host", [&](const QString& t) { s.host = t; });
        take("Port", [&](const QString& t) { s.port = t.toInt(); });
        take("TLS", [&](const QString& t) { s.tls = t.toInt() != 0; });
        take("CAFile", [&](const QString& t) { s.ca_file = t; });
        take("User", [&](const QString& t) { s.user = t; });
        take("Password", [&](const QString& t) { s.password = t; });
        take("Prefix", [&](const QString& t) { s.prefix = t; });
        take("Station", [&](const QString& t) { s.station = t; });
    });
    return s;
}

int write_forward_settings(const QString& path, const forward_settings& s) {
    QDomDocument document = new_document(QStringLiteral("ForwardConfig"), QStringLiteral("main"));
    QDomElement forward = document.createElement(QStringLiteral("forward"));
    forward.setAttribute(QStringLiteral("Enabled"), s.enabled ? 1 : 0);
    forward.setAttribute(QStringLiteral("Host"), s.host);
    forward.setAttribute(QStringLiteral("Port"), s.port);
    forward.setAttribute(QStringLiteral("TLS"), s.tls ? 1 : 0);
    forward.setAttribute(QStringLiteral("CAFile"), s.ca_file);
    forward.setAttribute(QStringLiteral("User"), s.user);
    forward.setAttribute(QStringLiteral("Password"), s.password);
    forward.setAttribute(QStringLiteral("Prefix"), s.prefix);
    forward.setAttribute(QStringLiteral("Station"), s.station);
    document.documentElement().appendChild(forward);

    // The file holds the broker password: the new copy is made private before anything is
    // written into it, and replaces the old one in one step.
    QSaveFile file(path);
    // Either failure returns -1 before anything is written; a QSaveFile that is never committed
    // leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return -1;
    file.write(document.toByteArray(1));
    // QSaveFile remembers a failed write, so commit fails then and the old file stays as it was.
    return file.commit() ? 0 : -1;
}

QString station_name_problem(const QString& name) {
    // The rules are tried in order and the first that fails is reported: ".a b" gets the dot
    // message, not the character one.
    if (name.isEmpty())
        return QStringLiteral("The station needs a name.");
    if (name.size() > 64)
        return QStringLiteral("The station name is longer than 64 characters.");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("The station name must not begin with a dot.");
    // The ranges compare code points, so only ASCII letters and digits pass; "é" fails here.
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.');
        if (!ok)
            return QStringLiteral("The station name may hold letters, digits, \"-\", \"_\" and "
                                  "\".\" only.");
    }
    return QString();
}

QString topic_prefix_problem(const QString& prefix) {
    if (prefix.isEmpty())
        return QStringLiteral("The topic prefix must not be empty.");
    if (prefix.size() > 200)
        return QStringLiteral("The topic prefix is longer than 200 characters.");
    // "+" and "#" are MQTT wildcards and would turn a topic into a pattern.
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.contains(QChar(0)))
        return QStringLiteral("The topic prefix must not contain \"+\" or \"#\".");
    // "a//b", "/a" and "a/" all give an empty topic level; topics beginning with "$" are left to
    // the broker's own use.
    if (prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')) ||
        prefix.contains(QLatin1String("//")) || prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("The topic prefix must not begin or end with \"/\", hold an empty "
                              "level or begin with \"$\".");
    return QString();
}

QString forward_settings_problem(const forward_settings& s) {
    // A host of spaces only counts as missing; the enabled flag itself is not checked here.
    if (s.host.trimmed().isEmpty())
        return QStringLiteral("The broker host is missing.");
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("The broker port must be from 1 to 65535.");
    // Only that the path names a regular file is checked; whether it holds a usable certificate
    // shows up in mqtt_client::connect.
    if (s.tls && !QFileInfo(s.ca_file).isFile())
        return QStringLiteral("TLS needs the certificate authority's file (CA file).");
    // The prefix is checked before the station, so when both are wrong only the prefix problem
    // comes back.
    QString problem = topic_prefix_problem(s.prefix);
    if (problem.isEmpty())
        problem = station_name_problem(s.station);
    return problem;
}

namespace {

// A value from the file as the console shows it: quoted, on one line.
QString quoted(const QString& value) {
    // At most 80 characters are shown; control characters and DEL become \xNN (a tab gives \x09),
    // and a longer value ends in ... before the closing quote.
    QString text;
    for (const QChar c : value.left(80))
        text += c.unicode() < 32 || c.unicode() == 127
                    ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                    : QString(c);
    return QLatin1Char('"') + text +
           (value.size() > 80 ? QStringLiteral("...\"") : QStringLiteral("\""));
}

} // namespace

// The detailed texts of the field checks are dropped; each message restates the whole rule so that
// a hand-edited file can be corrected from it.
QString forward_file_problem(const forward_settings& s) {
    if (s.host.trimmed().isEmpty())
        return QStringLiteral("Host is empty; it names the broker");
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("Port %1 must be a number from 1 to 65535")
            .arg(quoted(QString::number(s.port)));
    if (s.tls && !QFileInfo(s.ca_file).isFile())
        return QStringLiteral("CAFile %1 is no file; TLS=\"1\" needs the certificate "
                              "authority's file")
            .arg(quoted(s.ca_file));
    if (!topic_prefix_problem(s.prefix).isEmpty())
        return QStringLiteral("Prefix %1 must be 1 to 200 characters without \"+\", \"#\", an "
                              "empty level, or \"/\" or \"$\" at its start, or \"/\" at its end")
            .arg(quoted(s.prefix));
    if (!station_name_problem(s.station).isEmpty())
        return QStringLiteral("Station %1 may hold only letters, digits, \"-\", \"_\" and \".\" "
                              "(not first), 1 to 64 characters")
            .arg(quoted(s.station));
    return QString();
}
