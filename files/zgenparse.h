#pragma once

#include <QString>
#include <QStringList>

// A small name/value store kept in an XML file (document type "Config", root "main", one
// "config" element per entry with "name", "type" and "value").
class Zgenparse {
public:
    void set_file(const QString& name) { file_name = name; }
    void load();
    int save() const;
    QString get(const QString& name) const;
    void set(const QString& name, const QString& value);

    QString file_name;
    QStringList names;
    QStringList values;
};
