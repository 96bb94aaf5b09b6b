#pragma once

#include <QDomDocument>
#include <QString>
#include <QXmlStreamAttributes>
#include <functional>

// The recorder's XML files are read as a stream of start tags: element names are matched
// case-sensitively wherever they occur, nesting is not checked, and reading stops at the first
// error with everything before it applied. An absent attribute reads as empty text. The bytes
// may be UTF-8 or Windows-1252 (see file_text.h).
using start_element_handler =
    std::function<void(const QString& name, const QXmlStreamAttributes& attributes)>;

// Where a writer tells what it could not write (the console of whoever writes); may be empty.
using line_report = std::function<void(const QString& line)>;

// Returns false when the file could not be opened or was not well-formed to its end; `why` then
// says which, in words ("cannot be opened: permission denied", "line 3, column 7: ...").
bool read_start_elements(const QString& path, const start_element_handler& handler,
                         QString* why = nullptr);
bool read_start_elements(const QByteArray& data, const start_element_handler& handler,
                         QString* why = nullptr);

inline QString attribute(const QXmlStreamAttributes& attributes, const char* name) {
    return attributes.value(QLatin1String(name)).toString();
}

// A document with <!DOCTYPE doctype> and the given root element.
QDomDocument new_document(const QString& doctype, const QString& root_name);

// Puts <?xml version="1.0" encoding="UTF-8"?> before everything else, so that the file says how
// it is written. Not for config.xml and varlist.xml: other programs read those line by line,
// their first line being the document type, and XML without a declaration is UTF-8 anyway.
void declare_utf8(QDomDocument& document);

// Writes the document with one space of indentation per level, in UTF-8 (with the declaration
// only when declare_utf8 added one), replacing the file in one step so a reader never sees half a
// file. Returns 0, or -1 when the file cannot be written; `report` is then told why.
int write_document(const QString& path, const QDomDocument& document,
                   const line_report& report = {});

// Writes the text as the file's whole content, replacing the file in one step like
// write_document: the text goes to a temporary file beside it, which then takes the file's
// place. When that can't be done the old file is kept as it was (never half overwritten) and
// -1 returned, with the reason in *reason. A file of the folder tree is never written through a
// link leading out of it.
int write_text_file(const QString& path, const QByteArray& text, QString* reason);
// The same, telling `report` of a failure: "File error: <path>: <reason>; the old file is kept".
int write_text_file(const QString& path, const QByteArray& text, const line_report& report = {});
