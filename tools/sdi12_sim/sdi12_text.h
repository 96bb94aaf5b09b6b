#pragma once

#include <QByteArray>
#include <QVector>

// The SDI-12 text rules the simulated sensors follow: addresses, value fields, the CRC of
// replies to CRC-requesting commands, and how values are spread over aDn! replies.

// 0-9, a-z and A-Z.
bool is_sdi12_address(char c);

// A value field: sign always present, at most 7 digits, a decimal point only with decimals
// ("+12.50", "-0.5", "+300"). Decimals are dropped when the digits would not fit.
QByteArray sdi12_value_text(double value, int decimals);

// The three CRC characters that follow the values when a command asked for a CRC: the
// CRC-16 (polynomial 0xA001, start 0) of the reply from the address on, six bits per
// character, each or-ed with 0x40.
QByteArray sdi12_crc_text(const QByteArray& reply);

// Value fields grouped into the aD0!, aD1!, ... replies: a reply carries at most max_chars
// characters of values (35 after aM!, 75 after aC!) and, when max_values > 0, at most that
// many values. At most 10 replies; values that do not fit are left out.
QVector<QByteArray> split_into_data_replies(const QVector<QByteArray>& fields, int max_chars,
                                            int max_values);
