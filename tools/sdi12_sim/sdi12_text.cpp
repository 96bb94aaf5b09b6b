/*
 * Formats text for SDI-12 replies: signed values with at most seven digits, the three-character
 * CRC, and the packing of value fields into the data replies aD0! to aD9!.
 */
#include "sdi12_text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int max_digits = 7;        // SDI-12: a value has at most 7 digits
constexpr int max_data_replies = 10; // aD0! to aD9!

int digit_count(const QByteArray& unsigned_text) {
    int digits = 0;
    for (char c : unsigned_text)
        digits += (c >= '0' && c <= '9') ? 1 : 0;
    return digits;
}

} // namespace

bool is_sdi12_address(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

QByteArray sdi12_value_text(double value, int decimals) {
    const double largest = 9999999.0;
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, -largest, largest);
    // Decimals are capped at 6 and reduced until the digits fit in 7: 123.456 gives "123.456000"
    // (9 digits), then 8 digits, then "+123.4560". The clamp above keeps the 0-decimal case within
    // 7 digits.
    for (int d = std::clamp(decimals, 0, max_digits - 1);; --d) {
        QByteArray magnitude = QByteArray::number(std::fabs(value), 'f', d);
        if (digit_count(magnitude) <= max_digits || d == 0) {
            // A value that rounds to zero carries "+": "-0.00" would read as a sign error.
            const bool zero = magnitude.count('0') == digit_count(magnitude);
            return ((value < 0 && !zero) ? "-" : "+") + magnitude;
        }
    }
}

QByteArray sdi12_crc_text(const QByteArray& reply) {
    // CRC-16 with the reflected polynomial 0xA001 and an initial value of 0, over every byte of
    // reply.
    quint16 crc = 0;
    for (char c : reply) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                            : static_cast<quint16>(crc >> 1);
    }
    QByteArray text(3, '\0');
    // The 16 bits are split into 4, 6 and 6 bits, and each part is ORed with 0x40 to keep it above
    // the control characters.
    text[0] = static_cast<char>(0x40 | (crc >> 12));
    text[1] = static_cast<char>(0x40 | ((crc >> 6) & 0x3F));
    text[2] = static_cast<char>(0x40 | (crc & 0x3F));
    return text;
}

QVector<QByteArray> split_into_data_replies(const QVector<QByteArray>& fields, int max_chars,
                                            int max_values) {
    QVector<QByteArray> replies;
    QByteArray current;
    int in_current = 0;
    for (const QByteArray& field : fields) {
        // A field that would push the reply past max_chars, or a reply already holding max_values
        // fields when that limit is positive, starts a new reply.
        const bool full = current.size() + field.size() > max_chars ||
                          (max_values > 0 && in_current >= max_values);
        // A single field longer than max_chars still goes into an empty reply rather than being
        // dropped.
        if (full && in_current > 0) {
            replies.append(current);
            current.clear();
            in_current = 0;
        }
        // Once ten replies are full, the remaining fields are dropped.
        if (replies.size() >= max_data_replies)
            break;
        current += field;
        ++in_current;
    }
    if (in_current > 0 && replies.size() < max_data_replies)
        replies.append(current);
    return replies;
}
