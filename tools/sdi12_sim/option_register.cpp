/*
 * Holds one extended-command setting and checks each write by its option_type. Floats must pass a
 * strict decimal check and are read back with the configured decimals; label, text and select
 * values are stored as text. write returns what read would give, so the echo shows the stored,
 * reformatted value.
 */
#include "option_register.h"

#include "sdi12_text.h"

#include <utility>

namespace {

// An aXn! reply may carry 75 characters after the address; leave room for a CRC and margin.
constexpr int max_text_length = 70;

// [+-]digits[.digits] or [+-].digits: what a sensor's number parser accepts (no exponent,
// no "inf" or "nan", which QByteArray::toDouble would let through).
std::optional<double> plain_decimal(const QByteArray& text) {
    // A leading sign is skipped and at most one point is allowed anywhere, so "5.", ".5" and "-3"
    // pass while "1e3", "1.2.3" and "+" fail.
    int i = (text.startsWith('+') || text.startsWith('-')) ? 1 : 0;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return text.toDouble();
}

bool printable_text(const QByteArray& text) {
    if (text.isEmpty() || text.size() > max_text_length)
        return false;
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == '!')
            return false;
    }
    return true;
}

} // namespace

option_register::option_register(option_config config)
    : config_(std::move(config)) {
    // An initial float that is not a plain decimal starts the register at 0 instead of failing
    // construction.
    if (config_.type == option_type::float_number)
        number_ = plain_decimal(config_.initial).value_or(0);
    else
        text_ = config_.initial;
}

QByteArray option_register::read() const {
    switch (config_.type) {
    case option_type::float_number:
        return sdi12_value_text(number_, config_.decimals);
    case option_type::command:
        return {};
    case option_type::label:
    case option_type::text:
    case option_type::select:
        return text_;
    }
    return {};
}

std::optional<QByteArray> option_register::write(const QByteArray& value) {
    switch (config_.type) {
    case option_type::label:
    // Label and command registers refuse every value, so a write to them never changes state.
    case option_type::command:
        return std::nullopt;
    case option_type::float_number: {
        const std::optional<double> number = plain_decimal(value);
        if (!number)
            return std::nullopt;
        number_ = *number;
        break;
    }
    case option_type::text:
        if (!printable_text(value))
            return std::nullopt;
        text_ = value;
        break;
    case option_type::select:
        if (!config_.choices.contains(value))
            return std::nullopt;
        text_ = value;
        break;
    }
    // Reading back after the store gives the canonical echo: with 3 decimals, writing "2.5" stores
    // 2.5 and returns "+2.500".
    return read();
}
