/*
 * Collects the "assoc" entries of the device association file and picks those that suit a device.
 * Both readers share one collector that appends the id, file and name of each "assoc" start
 * element in stream order. assoc_candidates then filters those entries by identification, and
 * shown_candidate chooses the one to show first.
 */
#include "assoc_file.h"

#include "folders.h"
#include "xml_files.h"

namespace {

start_element_handler entry_collector(QVector<assoc_entry>& entries) {
    return [&entries](const QString& name, const QXmlStreamAttributes& a) {
        if (name == QLatin1String("assoc"))
            entries.append({attribute(a, "id"), attribute(a, "file"), attribute(a, "name")});
    };
}

} // namespace

QString assoc_file_path() {
    return folder_path(QStringLiteral("devassoc.xml"), devices_folder);
}

QVector<assoc_entry> read_assoc_file(const QString& path) {
    QVector<assoc_entry> entries;
    read_start_elements(path, entry_collector(entries));
    return entries;
}

QVector<assoc_entry> read_assoc_entries(const QByteArray& xml) {
    QVector<assoc_entry> entries;
    read_start_elements(xml, entry_collector(entries));
    return entries;
}

QVector<assoc_entry> assoc_candidates(const QVector<assoc_entry>& entries, const QString& ident) {
    QVector<assoc_entry> candidates;
    for (const assoc_entry& entry : entries) {
        // An empty id matches every identification; a non-empty one must occur as a case-sensitive
        // substring, so id "ABC" matches "13ABC-1" but not "13abc-1".
        if (entry.id.isEmpty() || ident.contains(entry.id, Qt::CaseSensitive))
            candidates.append(entry);
    }
    return candidates;
}

int shown_candidate(const QVector<assoc_entry>& candidates, const QString& cfg_file) {
    if (candidates.isEmpty())
        return -1;
    int shown = 0;
    // The loop never breaks, so among duplicates the last match wins; with no match, shown stays
    // 0.
    for (int k = 0; k < candidates.size(); ++k) {
        if (candidates.at(k).file == cfg_file)
            shown = k;
    }
    return shown;
}

QStringList column_names(const QVector<var_itm>& table) {
    QStringList names;
    names.reserve(table.size());
    for (const var_itm& item : table)
        names.append(item.col);
    return names;
}
