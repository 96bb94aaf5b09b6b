#pragma once

#include <QByteArray>
#include <QString>

// The text of a file the recorder or the viewer reads (config.xml, varlist.xml, description
// files, devassoc.xml, settings files). These files exist in two encodings: UTF-8, as this
// program writes them, and the Windows-1252 code page, as older writers and editors on Windows
// left them (a degree sign is then the single byte 0xB0, which is no UTF-8).
//
// In order:
//   1. a byte-order mark (UTF-8, UTF-16, UTF-32) decides, and is not part of the text;
//   2. an XML declaration naming an 8-bit or other non-Unicode encoding that Qt knows decides
//      (ISO-8859-1 and US-ASCII read as Windows-1252, their superset in practice);
//   3. bytes that are valid UTF-8 are UTF-8 (plain ASCII among them);
//   4. anything else is Windows-1252.
// Nothing is lost: every byte becomes a character, so a reader that stops only at real syntax
// errors keeps every element before them.
QString decode_file_text(const QByteArray& bytes);
