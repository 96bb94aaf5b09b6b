#include "visible_bytes.h"

// Escapes CR and LF as \r and \n and any other byte outside printable ASCII as \x plus two
// lowercase hex digits, so 0x1B becomes \x1b.
QString visible_bytes(const QByteArray& bytes) {
    QString text;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            text += QLatin1String("\\r");
        else if (c == '\n')
            text += QLatin1String("\\n");
        else if (u < 0x20 || u > 0x7E)
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            text += QLatin1Char(c);
    }
    return text;
}
