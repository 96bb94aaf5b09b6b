#pragma once

#include "xml_files.h"

#include <QString>
#include <QStringList>

// A small name/value store kept in an XML file (document type "Config", root "main", one
// "config" element per entry with "name", "type" and "value").
class settings_store {
public:
    void set_file(const QString& name) { file_name = name; }
    void load();
    // 0, or -1 (and `report` told why) when the file can't be written.
    int save(const line_report& report = {}) const;
    QString get(const QString& name) const;
    void set(const QString& name, const QString& value);

    QString file_name;
    QStringList names;
    QStringList values;
};
