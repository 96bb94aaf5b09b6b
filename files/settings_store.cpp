/*
 * Keeps settings as two parallel lists, names and values, matched by index. load passes every
 * "config" start tag's name and value through set, adding to whatever is already stored. save
 * writes each pair back as a config element typed "string" in a document declared UTF-8. set_file
 * must come first, because both load and save use file_name.
 */
#include "settings_store.h"

#include "xml_files.h"

void settings_store::load() {
    read_start_elements(file_name, [this](const QString& element, const QXmlStreamAttributes& a) {
        // A config element without a name stores under the empty name. A repeated name keeps its
        // first position and takes its last value.
        if (element == QLatin1String("config"))
            set(attribute(a, "name"), attribute(a, "value"));
    });
}

int settings_store::save(const line_report& report) const {
    QDomDocument document = new_document(QStringLiteral("Config"), QStringLiteral("main"));
    declare_utf8(document);
    QDomElement root = document.documentElement();
    for (int i = 0; i < names.size(); ++i) {
        QDomElement entry = document.createElement(QStringLiteral("config"));
        entry.setAttribute(QStringLiteral("name"), names.at(i));
        entry.setAttribute(QStringLiteral("type"), QStringLiteral("string"));
        entry.setAttribute(QStringLiteral("value"), values.value(i));
        root.appendChild(entry);
    }
    return write_document(file_name, document, report);
}

QString settings_store::get(const QString& name) const {
    const int i = names.indexOf(name);
    return i < 0 ? QString() : values.value(i);
}

void settings_store::set(const QString& name, const QString& value) {
    const int i = names.indexOf(name);
    if (i < 0) {
        names.append(name);
        values.append(value);
    } else {
        values[i] = value;
    }
}
