// The two files the recorder writes and the viewer reads line by line:
//   Config/config.xml:  <config ... Filename="20231212_1020.csv" RecordUTC="0" .../>  names the
//                       log file and the clock of its times
//   Config/varlist.xml: <var col="D" name="Level" units="m" .../>       one line per column

#include "chart_files.h"
#include "chart_model.h"
#include "file_text.h"
#include "xml_text.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr int lines_read = 1001;

// Calls take(line) for each of the first lines of the file, shared with the recorder (which may
// be rewriting it: the read is repeated at the next change). The recorder writes UTF-8; files
// from older writers on Windows are in the Windows-1252 code page: decode_file_text tells them
// apart for the whole file at once, which a line on its own could not always do.
template <class Take> void read_lines(const QString& path, Take take) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = decode_file_text(file.readAll());
    int start = 0;
    for (int i = 0; i < lines_read && start < text.size(); ++i) {
        const int end = text.indexOf(QLatin1Char('\n'), start);
        const int next = end < 0 ? text.size() : end + 1;
        take(text.mid(start, next - start)); // with its line end, as a line is read
        start = next;
    }
}

} // namespace

void chart_model::read_config() {
    // A configuration without the setting (an older recorder) logs local time.
    bool utc = false;
    read_lines(config_path(), [this, &utc](const QString& line) {
        if (xml_get_value(line, QStringLiteral("RecordUTC=")).trimmed() == QLatin1String("1"))
            utc = true;
        // The recorder's writer escapes "&", "<", ">" and quotes; the name must match the file.
        const QString v = xml_unescape(xml_get_value(line, QStringLiteral("Filename=")));
        if (v.size() > 1) {
            log_name = v;
            log_path = log_folder_path() + v;
        }
    });
    record_utc = utc;
}

void chart_model::read_varlist() {
    read_lines(varlist_path(), [this](const QString& line) {
        if (line.size() > 1)
            read_varlist_line(line);
    });
}

void chart_model::read_varlist_line(const QString& line) {
    varlist_column = col_to_index(xml_get_value(line, QStringLiteral("col=")));
    if (varlist_column >= 0 && varlist_column < 500) {
        // The recorder escapes "&", "<", ">" and quotes: names and units are shown as typed.
        column_names[size_t(varlist_column)] =
            xml_unescape(xml_get_value(line, QStringLiteral("name=")));
        column_units[size_t(varlist_column)] =
            xml_unescape(xml_get_value(line, QStringLiteral("units=")));
        if (!column_names[size_t(varlist_column)].isEmpty())
            varlist_columns = std::max(varlist_columns, varlist_column);
    }
}
