#pragma once

#include "guarded.h"
#include "records.h"
#include "xml_files.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Reader and writer of the variable list file Config/varlist.xml: the names, units, spare text,
// formula and alarm levels of every column. The chart viewer reads the same file line by line,
// so the written layout is fixed:
//   <!DOCTYPE Config>
//   <config>
//    <var col=".." name=".." units=".." formula=".." user1=".." alarm0=".." .. alarm3=".."/>
//    ... one line per column, from A ...
//   </config>
//
// Reading applies every "var" element (case-sensitive, wherever it occurs) to the column its
// col names: columns A to C (record number, date, time) are never changed, nor is a column
// beyond the table or a col that does not begin with a letter; an empty name keeps the old
// name; units, user1, formula and the levels are always taken.
//
// Threads: the table (the station's variable table) is shared with the workers. Load reads
// the file with no lock held and applies it in one locked step; save copies the table under
// the lock and writes the copy, so the file is one consistent snapshot.
class parse_vars_cfg {
public:
    using shared_table = guarded<QVector<var_itm>>;
    explicit parse_vars_cfg(shared_table& table);

    QString path; // set at start-up to Config/varlist.xml

    // Returns 0.
    int load();
    // Returns 0, or -1 when the file could not be written (it is then unchanged, and `report` is
    // told why).
    int save(const line_report& report = {}) const;
    // The same for a table other than the shared one (what was saved, with some edits taken in).
    int save(const QVector<var_itm>& table, const line_report& report = {}) const;

    // The reading rules on a file's bytes. Returns false when the text was not well-formed to
    // its end (the elements before the error are applied).
    static bool apply(const QByteArray& xml, QVector<var_itm>& table);
    // The file text of a table.
    static QByteArray document_text(const QVector<var_itm>& table);

private:
    shared_table& table_;
};
