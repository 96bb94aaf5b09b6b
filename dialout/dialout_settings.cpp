/*
 * Reads and writes the dial-out settings as attributes of an XML element. Reading streams the
 * file's start elements through read_start_elements with a handler that applies each "config"
 * element onto the caller's struct, so an attribute left out keeps the field's current value.
 * Writing builds a whole document from every field and hands it to write_document. Both directions
 * share time_format and the days_text layout, so what is written reads back to the same fields.
 */
#include "dialout_settings.h"

#include "xml_files.h"

namespace {

// Times are kept to the second; a text not in this form reads as an invalid QTime.
const char* const time_format = "hh:mm:ss";

// A decimal integer, or 0 when the text is not one.
int int_or_zero(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

void apply_config_element(const QXmlStreamAttributes& a, dialout_settings& s) {
    // take calls store only when the attribute has text, so an absent or empty attribute never
    // touches its field.
    auto take = [&a](const char* name, auto&& store) {
        const QString text = attribute(a, name);
        if (!text.isEmpty())
            store(text);
    };
    take("type", [&](const QString& t) { s.type = int_or_zero(t); });
    take("days", [&](const QString& t) {
        // All seven flags are always set: a position past the end of a shorter text, or any
        // character other than '1', clears its day, so "101" gives the first and third days and
        // the rest off.
        for (int i = 0; i < 7; ++i)
            s.days[i] = i < t.size() && t.at(i) == QLatin1Char('1');
    });
    take("time0", [&](const QString& t) { s.time0 = QTime::fromString(t, time_format); });
    take("time1", [&](const QString& t) { s.time1 = QTime::fromString(t, time_format); });
    take("comport", [&](const QString& t) { s.comport = int_or_zero(t); });
    take("columns", [&](const QString& t) { s.columns = int_or_zero(t); });
    take("record", [&](const QString& t) { s.record = int_or_zero(t); });
    take("retries", [&](const QString& t) {
        // A count out of range is clamped rather than refused: "25" becomes most_retries (10),
        // while "-3" and "x" become 0.
        s.retries = qBound(0, int_or_zero(t), dialout_settings::most_retries);
    });
    take("dial", [&](const QString& t) { s.dial = t; });
}

start_element_handler handler_for(dialout_settings& settings) {
    return [&settings](const QString& name, const QXmlStreamAttributes& attributes) {
        // Every "config" start element is applied in document order, so with several, a later one
        // overwrites an earlier one for the attributes it carries.
        if (name == QLatin1String("config"))
            apply_config_element(attributes, settings);
    };
}

} // namespace

QString dialout_file_name() {
    return QStringLiteral("gsmdialout.xml");
}

QString days_text(const std::array<bool, 7>& days) {
    QString text;
    for (bool day : days)
        text += day ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

bool read_dialout_settings(const QString& path, dialout_settings& settings) {
    return read_start_elements(path, handler_for(settings));
}

bool read_dialout_settings(const QByteArray& data, dialout_settings& settings) {
    return read_start_elements(data, handler_for(settings));
}

// Every field is written, each as an attribute of the document element; reading applies only
// elements named "config".
int write_dialout_settings(const QString& path, const dialout_settings& s,
                           const line_report& report) {
    QDomDocument document = new_document(QStringLiteral("Config"), QStringLiteral("config"));
    declare_utf8(document);
    QDomElement root = document.documentElement();
    root.setAttribute(QStringLiteral("type"), s.type);
    root.setAttribute(QStringLiteral("days"), days_text(s.days));
    root.setAttribute(QStringLiteral("time0"), s.time0.toString(time_format));
    root.setAttribute(QStringLiteral("time1"), s.time1.toString(time_format));
    root.setAttribute(QStringLiteral("comport"), s.comport);
    root.setAttribute(QStringLiteral("columns"), s.columns);
    root.setAttribute(QStringLiteral("record"), s.record);
    root.setAttribute(QStringLiteral("retries"), s.retries);
    root.setAttribute(QStringLiteral("dial"), s.dial);
    return write_document(path, document, report);
}
