#pragma once

#include <QChar>
#include <QString>

// Column 0 is "A", 25 "Z", 26 "AA", 52 "BA", 254 "IU".
QString column_letters(int index);

// The reverse, case-insensitive. A first letter A-M with any second letter, or N with A-K,
// gives a two-letter index (26 .. 374); otherwise a leading letter alone counts ("NL" -> 13,
// "ZZ" -> 25); anything that does not begin with a letter gives 0.
int column_index(const QString& letters);

// SDI-12 addresses in bus order: "0"-"9" are 0-9, "a"-"z" 10-35, "A"-"Z" 36-61.
QChar index_to_address(int index);
// Any other character gives 0.
int address_to_index(QChar address);

constexpr int device_count = 62;
