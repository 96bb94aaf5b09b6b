/*
 * Converts between column indices and their letter names, and between bus slot indices and SDI-12
 * address characters. A negative index gives an empty name, text or a character that is not
 * recognised gives 0, and an index outside 0-61 gives the address '0'.
 */
#include "column_letters.h"

QString column_letters(int index) {
    if (index < 0)
        return QString();
    if (index <= 25)
        return QString(QChar('A' + index));
    // For two letters from 26 up: 254 gives n = 228, first letter 'A'+8 'I', second 'A'+20 'U', so
    // "IU".
    const int n = index - 26;
    return QString(QChar('A' + n / 26)) + QChar('A' + n % 26);
}

namespace {

int letter_value(QChar c) {
    const char16_t u = c.toUpper().unicode();
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

} // namespace

int column_index(const QString& letters) {
    if (letters.isEmpty())
        return 0;
    const int first = letter_value(letters.at(0));
    if (first < 0)
        return 0;
    if (letters.size() >= 2) {
        const int second = letter_value(letters.at(1));
        // Pairs stop at "NK", (13+1)*26+10 = 374, the highest two-letter index; "NL" falls back to
        // N alone, 13.
        const bool pair =
            second >= 0 && (first <= 'M' - 'A' || (first == 'N' - 'A' && second <= 'K' - 'A'));
        if (pair)
            return (first + 1) * 26 + second;
    }
    return first;
}

QChar index_to_address(int index) {
    if (index >= 0 && index <= 9)
        return QChar('0' + index);
    if (index >= 10 && index <= 35)
        return QChar('a' + index - 10);
    if (index >= 36 && index <= 61)
        return QChar('A' + index - 36);
    return QChar('0');
}

int address_to_index(QChar address) {
    const char16_t u = address.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 36;
    return 0;
}
