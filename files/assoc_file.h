#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The association file Devices/devassoc.xml binds identification texts to description files.
// Every element named "assoc" (case-sensitive, wherever it occurs) is one entry:
//   id    text that must occur in a device's identification; empty = offered to every device
//   file  description file name, relative to the Devices folder
//   name  text shown in the Device Setup dialog's "Configuration" list
struct assoc_entry {
    QString id;
    QString file;
    QString name;
};

QString assoc_file_path();

// The entries in file order. A missing file gives none; a malformed one the entries before the
// error.
QVector<assoc_entry> read_assoc_file(const QString& path);
QVector<assoc_entry> read_assoc_entries(const QByteArray& xml);

// The entries offered for a device: those whose id occurs in its identification (case-sensitive)
// or is empty, in file order.
QVector<assoc_entry> assoc_candidates(const QVector<assoc_entry>& entries, const QString& ident);

// The candidate shown first: the last one whose file is the device's current file, else the
// first; -1 when there is no candidate.
int shown_candidate(const QVector<assoc_entry>& candidates, const QString& cfg_file);

// The names of the columns of the variable table, in column order (as the Start Column list).
QStringList column_names(const QVector<var_itm>& table);
