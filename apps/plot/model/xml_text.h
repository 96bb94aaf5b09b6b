#pragma once

#include <QString>

class QTextStream;

// The viewer does not parse XML: the recorder writes each element with all its attributes on one
// line, so a value is picked out of a line by plain text search. The settings file uses the same
// name="value" lines.

// The text between the first double quote at or after the first occurrence of key in line and
// the next double quote. Empty when the key does not occur, and also when no complete quoted
// value follows it (a line cut off while the recorder rewrote the file must not yield a value
// taken from elsewhere in the line).
QString xml_get_value(const QString& line, const QString& key);

// name="value"
QString xml_write_value(const QString& name, const QString& value);
QString xml_write_int(const QString& name, int value);

// With a writer: writes name="field" as one line. Without: when the line holds a value for name,
// the field takes it. Returns false when that value is not an integer (the field is unchanged).
bool xml_process_ivar(const QString& name, int& field, const QString& line, QTextStream* writer);

// Column number from 1 for column letters: "A" 1, "D" 4, "AA" 27, "BA" 53; any other length 0.
// Upper-case letters are expected; nothing else is checked ("d" gives 36).
int col_to_index(const QString& letters);

// The letters that name item i (1 to 100) of the Series menus: "A" for 1, "AA" for 27, "CV" for
// 100.
QString menu_col_letters(int item);

// The five predefined XML escapes and numeric character references decoded.
QString xml_unescape(const QString& text);
