/*
 * Builds and reads the name="value" text of the settings and recorder files, turns column letters
 * into numbers and back, and decodes XML escapes. xml_process_ivar serves both directions: with a
 * writer it writes the field, without one it reads the field from a line. So one list of calls can
 * save settings and load them again. Values are found by text search, not by parsing.
 */
#include "xml_text.h"

#include <QTextStream>

// Key "col" in the line a col="4" b="5" gives 4.
QString xml_get_value(const QString& line, const QString& key) {
    const int at = line.indexOf(key);
    if (at < 0)
        return QString();
    const int open = line.indexOf(QLatin1Char('"'), at + key.size());
    if (open < 0)
        return QString();
    const int close = line.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return QString();
    return line.mid(open + 1, close - open - 1);
}

QString xml_write_value(const QString& name, const QString& value) {
    return name + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString xml_write_int(const QString& name, int value) {
    return xml_write_value(name, QString::number(value));
}

bool xml_process_ivar(const QString& name, int& field, const QString& line, QTextStream* writer) {
    if (writer) {
        *writer << xml_write_int(name, field) << "\r\n";
        return true;
    }
    const QString value = xml_get_value(line, name);
    // When the line holds no value for name, or an empty one, the field is kept and true is
    // returned.
    if (value.isEmpty())
        return true;
    bool ok = false;
    const int v = value.toInt(&ok);
    if (ok)
        field = v;
    return ok;
}

int col_to_index(const QString& letters) {
    if (letters.size() == 1)
        return letters.at(0).unicode() - 64;
    if (letters.size() == 2)
        return (letters.at(0).unicode() - 64) * 26 + (letters.at(1).unicode() - 65) + 1;
    return 0;
}

QString menu_col_letters(int item) {
    const int l = item - 1;
    if (l <= 25)
        return QString(QChar('A' + l));
    // From item 27 on, the places past 26 give the first letter by / 26 and the second by % 26.
    // Item 100 gives 73: 2 is C and 21 is V, so "CV".
    return QString(QChar('A' + (l - 26) / 26)) + QChar('A' + (l - 26) % 26);
}

QString xml_unescape(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const struct {
        const char* entity;
        char16_t character;
    } named[] = {{"amp;", u'&'}, {"lt;", u'<'}, {"gt;", u'>'}, {"quot;", u'"'}, {"apos;", u'\''}};
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            out += text.at(i);
            continue;
        }
        const int end = text.indexOf(QLatin1Char(';'), i);
        const QStringRef rest = text.midRef(i + 1);
        bool done = false;
        for (const auto& n : named) {
            if (rest.startsWith(QLatin1String(n.entity))) {
                out += QChar(n.character);
                // i lands on the entity's ';', and the loop's ++i steps past it.
                i += int(qstrlen(n.entity));
                done = true;
                break;
            }
        }
        // At least one character must lie between "&#" and ';'. Only code points 1 to 0x10FFFF are
        // decoded.
        if (!done && end > i + 2 && text.at(i + 1) == QLatin1Char('#')) {
            const QString digits = text.mid(i + 2, end - i - 2);
            bool ok = false;
            const uint code = digits.startsWith(QLatin1Char('x')) ? digits.midRef(1).toUInt(&ok, 16)
                                                                  : digits.toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                out += QString::fromUcs4(&code, 1);
                i = end;
                done = true;
            }
        }
        // An unmatched '&' is copied as it is, and the rest is then copied as plain text.
        if (!done)
            out += text.at(i);
    }
    return out;
}
