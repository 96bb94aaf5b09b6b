/*
 * Cuts text to a byte or character budget without splitting a UTF-8 sequence or a UTF-16 surrogate
 * pair.
 */
#include "text_limits.h"

QByteArray utf8_limited(const QString& text, int max_bytes) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max_bytes)
        return bytes;
    int end = qMax(max_bytes, 0);
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

QString quoted_text(const QString& text, int max_chars) {
    if (text.size() <= max_chars)
        return text;
    int cut = max_chars;
    // A high surrogate as the last kept character would leave half a pair, so it is dropped as
    // well.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("... (%1 characters)").arg(text.size());
}
