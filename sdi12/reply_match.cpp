/*
 * Classifies an SDI-12 command by its text and checks whether a received line is a fitting reply
 * to it. shape_of reads the command into a kind, an address and its CRC or index flags. reply_body
 * strips line ends, the echo of the command and any converter prefix. match_reply then tests the
 * remaining body against what that kind expects, and fills a reply_check with the ready time,
 * value count, values and their decimals, or with the reason for refusing. read_values and
 * sdi12_crc serve the data and continuous replies.
 */
#include "reply_match.h"

#include "comm_modes.h"
#include "visible_bytes.h"

#include <charconv>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text counts as not all digits.
bool all_digits(const QByteArray& text) {
    for (char c : text) {
        if (!is_digit(c))
            return false;
    }
    return !text.isEmpty();
}

// Only bytes 0x20 to 0x7E pass. An empty text passes.
bool printable(const QByteArray& text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// "M", "M1".."M9", "MC", "MC1".."MC9" and the same with another letter; crc set for the "C".
bool measurement_form(const QByteArray& body, char letter, bool& crc) {
    // "MC5" with letter 'M': the 'C' sets crc and i becomes 2, the '5' moves i to 3, which equals
    // the size, so the form matches. "M0" fails because '0' is not in 1..9, so i stays at 1
    // against a size of 2.
    if (body.isEmpty() || body.at(0) != letter)
        return false;
    int i = 1;
    crc = i < body.size() && body.at(i) == 'C';
    if (crc)
        ++i;
    if (i < body.size() && body.at(i) >= '1' && body.at(i) <= '9')
        ++i;
    return i == body.size();
}

// A CRC character carries six bits or-ed with 0x40.
bool crc_chars(const QByteArray& text) {
    // Each byte must have 01 as its top two bits, so it lies in 0x40..0x7F.
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x40)
            return false;
    }
    return true;
}

bool strip_echo(QByteArray& body, const QByteArray& command) {
    // The plain echo is tried first, then the echo with "%" before it. An empty command strips
    // nothing; without that check every body would start with the empty echo.
    for (const QByteArray& echo : {command, '%' + command}) {
        if (!command.isEmpty() && body.startsWith(echo)) {
            body.remove(0, echo.size());
            return true;
        }
    }
    return false;
}

QString address_text(char c) {
    return QString(QLatin1Char(c));
}

} // namespace

bool is_bus_address(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

command_shape shape_of(const QByteArray& text) {
    command_shape shape;
    int end = 0;
    // Only the text up to the first CR or LF is the command. "?!" is matched before the address
    // test, since '?' is not a bus address.
    while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
        ++end;
    const QByteArray command = text.left(end);
    if (command == "?!") {
        shape.kind = command_shape::address_query;
        shape.address = '?';
        return shape;
    }
    // A command shorter than two bytes, not ending in "!", or not starting with a bus address
    // keeps the shape as it was default-built.
    if (command.size() < 2 || !command.endsWith('!') || !is_bus_address(command.at(0)))
        return shape;
    shape.address = command.at(0);
    // The body lies between the address and the "!": "0M1!" gives "M1".
    const QByteArray body = command.mid(1, command.size() - 2);
    bool crc = false;
    if (body.isEmpty()) {
        shape.kind = command_shape::acknowledge;
    } else if (measurement_form(body, 'M', crc) || body == "V" || body == "S") {
        shape.kind = command_shape::measure;
        shape.crc = crc;
    } else if (measurement_form(body, 'C', crc)) {
        shape.kind = command_shape::concurrent;
        shape.crc = crc;
    } else if (body.size() == 2 && body.at(0) == 'D' && is_digit(body.at(1))) {
        shape.kind = command_shape::data;
        shape.index = body.at(1) - '0';
    } else if (body.size() >= 2 && body.at(0) == 'R' && is_digit(body.back()) &&
               (body.size() == 2 || (body.size() == 3 && body.at(1) == 'C'))) {
        shape.kind = command_shape::continuous;
        shape.crc = body.size() == 3;
        shape.index = body.back() - '0';
    } else if (body == "I") {
        shape.kind = command_shape::identify;
    } else if (body.startsWith('I') && body.contains('_')) {
        shape.kind = command_shape::parameter;
    } else if (measurement_form(body.mid(1), 'M', crc) && body.startsWith('I')) {
        shape.kind = command_shape::measure; // aIM!: the reply aM! would give, without measuring
    } else if (measurement_form(body.mid(1), 'C', crc) && body.startsWith('I')) {
        shape.kind = command_shape::concurrent;
    } else if (body.size() == 2 && body.at(0) == 'A' && is_bus_address(body.at(1))) {
        shape.kind = command_shape::address_change;
        shape.new_address = body.at(1);
    } else {
        shape.kind = command_shape::other;
    }
    return shape;
}

QByteArray reply_body(const QByteArray& command, int comm_mode, const QByteArray& line) {
    QByteArray body = line;
    while (body.endsWith('\r') || body.endsWith('\n'))
        body.chop(1);
    QByteArray sent = command;
    while (sent.endsWith('\r') || sent.endsWith('\n'))
        sent.chop(1);
    // A half-duplex adapter hears the command go out; a converter puts its prefix before what it
    // forwards, before or after that echo.
    strip_echo(body, sent);
    // When the mode carries a prefix, the first byte of what is left is dropped and the echo
    // stripped again. This way prefix-then-echo and echo-then-prefix both end as the bare reply.
    if (replies_carry_prefix(comm_mode) && !body.isEmpty()) {
        body.remove(0, 1);
        strip_echo(body, sent);
    }
    return body;
}

// CRC-16 with the reflected polynomial 0xA001 and a start of 0, over every byte. Its 16 bits are
// split 4/6/6, and each part is or-ed with 0x40 so it prints. For example, 0x1234 gives 0x41, 0x48
// and 0x74, that is "AHt".
QByteArray sdi12_crc(const QByteArray& text) {
    quint16 crc = 0;
    for (char c : text) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                            : static_cast<quint16>(crc >> 1);
    }
    QByteArray chars(3, '\0');
    chars[0] = static_cast<char>(0x40 | (crc >> 12));
    chars[1] = static_cast<char>(0x40 | ((crc >> 6) & 0x3F));
    chars[2] = static_cast<char>(0x40 | (crc & 0x3F));
    return chars;
}

QString visible_text(const QByteArray& line) {
    QByteArray text = line;
    while (text.endsWith('\r') || text.endsWith('\n'))
        text.chop(1);
    return visible_bytes(text);
}

bool read_values(const QByteArray& text, QVector<double>& values, QVector<int>* decimals) {
    values.clear();
    if (decimals)
        decimals->clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        if (*p != '+' && *p != '-')
            return false;
        const char* const sign = p++;
        const char* const digits = p;
        int count = 0;
        while (p < end && is_digit(*p)) {
            ++p;
            ++count;
        }
        int places = 0;
        if (p < end && *p == '.') {
            ++p;
            while (p < end && is_digit(*p)) {
                ++p;
                ++count;
                ++places;
            }
        }
        if (count == 0)
            return false;
        // No SDI-12 value has an exponent, but some loggers forward values in that form.
        if (p < end && (*p == 'E' || *p == 'e')) {
            const char* q = p + 1;
            if (q < end && (*q == '+' || *q == '-'))
                ++q;
            if (q == end || !is_digit(*q))
                return false;
            const char* const exponent = q;
            while (q < end && is_digit(*q))
                ++q;
            int power = 0;
            std::from_chars(exponent, q, power);
            power = qMin(power, 400); // beyond what a double holds
            places = p[1] == '-' ? places + power : qMax(0, places - power);
            p = q;
        }
        // Read once, as a double, whatever the desktop's decimal separator.
        double v = 0;
        // from_chars starts at the digits, so the sign is applied afterwards. A value beyond a
        // double's range fails here, and the whole reply is refused.
        const std::from_chars_result r = std::from_chars(digits, p, v);
        if (r.ec != std::errc() || r.ptr != p)
            return false;
        values.append(*sign == '-' ? -v : v);
        if (decimals)
            decimals->append(places);
    }
    return true;
}

reply_check match_reply(const reply_context& context, const QByteArray& line) {
    reply_check check;
    const command_shape shape = shape_of(context.command);
    check.body = reply_body(context.command, context.comm_mode, line);
    const QByteArray& body = check.body;
    const auto refuse = [&check](const QString& reason) {
        check.reason = reason;
        return check;
    };
    const auto accept = [&check] {
        check.accepted = true;
        return check;
    };

    // A line that was only the command's echo leaves an empty body. check.echo lets the caller
    // tell that apart from a truly empty line.
    if (body.isEmpty()) {
        const QByteArray bare = QByteArray(line).replace('\r', "").replace('\n', "");
        check.echo = !bare.isEmpty(); // the echo alone; the reply may follow on its own line
        return refuse(check.echo ? QStringLiteral("echo of the command")
                                 : QStringLiteral("empty line"));
    }
    // Free text is accepted without any test of its form.
    if (shape.kind == command_shape::free_text)
        return accept();
    // A service request must be the single byte of the command's address. This depends on what is
    // awaited, so it is tested before the command's kind.
    if (context.what == awaited::service_request) {
        if (body.size() == 1 && body.at(0) == shape.address)
            return accept();
        return refuse(
            QStringLiteral("not the service request of %1").arg(address_text(shape.address)));
    }
    // The address query takes any single bus address. An address change takes only the new one.
    if (shape.kind == command_shape::address_query) {
        if (body.size() == 1 && is_bus_address(body.at(0)))
            return accept();
        return refuse(QStringLiteral("not an address"));
    }
    if (shape.kind == command_shape::address_change) {
        if (body.size() == 1 && body.at(0) == shape.new_address)
            return accept();
        return refuse(
            QStringLiteral("not the new address %1").arg(address_text(shape.new_address)));
    }
    // Every other kind must come from the command's address, e.g. "from address 1, not 0".
    if (body.at(0) != shape.address)
        return refuse(QStringLiteral("from address %1, not %2")
                          .arg(address_text(body.at(0)), address_text(shape.address)));
    const QByteArray rest = body.mid(1);
    switch (shape.kind) {
    case command_shape::measure:
    case command_shape::concurrent: {
        // For measure, body "00052" has rest "0052": ready in 5 seconds, 2 values. For concurrent,
        // rest "00512" gives 5 seconds and 12 values.
        const int digits = shape.kind == command_shape::measure ? 4 : 5;
        if (rest.size() != digits || !all_digits(rest))
            return refuse(shape.kind == command_shape::measure
                              ? QStringLiteral("not a measurement reply (atttn)")
                              : QStringLiteral("not a concurrent measurement reply (atttnn)"));
        check.ready_seconds = rest.left(3).toInt();
        check.count = rest.mid(3).toInt();
        return accept();
    }
    case command_shape::data:
    case command_shape::continuous: {
        // A D command carries no 'C' of its own, so the context must say the measurement asked for
        // a CRC; "RC" sets it in the shape.
        const bool crc = context.crc || shape.crc;
        QByteArray values = rest;
        // The values are read before the CRC is compared, so a body of the wrong form reports "not
        // a values reply". garbled is set only when the form is right but the CRC, computed over
        // the body with its address and without its last three bytes, differs.
        if (crc) {
            if (rest.size() < 3 || !crc_chars(rest.right(3)))
                return refuse(QStringLiteral("no CRC"));
            values.chop(3);
        }
        if (!read_values(values, check.values, &check.decimals)) {
            check.values.clear();
            return refuse(QStringLiteral("not a values reply"));
        }
        if (crc && sdi12_crc(body.left(body.size() - 3)) != body.right(3)) {
            check.values.clear();
            check.garbled = true;
            return refuse(QStringLiteral("CRC does not match"));
        }
        return accept();
    }
    case command_shape::identify:
        // After the address there must be at least 10 bytes, the first two of them digits, and all
        // of them printable.
        if (rest.size() < 10 || !is_digit(rest.at(0)) || !is_digit(rest.at(1)) || !printable(rest))
            return refuse(QStringLiteral("not an identification"));
        return accept();
    case command_shape::parameter:
        // An empty parameter reply is accepted. Otherwise it must start with ',' and be printable
        // throughout.
        if (!rest.isEmpty() && (rest.at(0) != ',' || !printable(rest)))
            return refuse(QStringLiteral("not a parameter description"));
        return accept();
    case command_shape::acknowledge:
        if (!rest.isEmpty())
            return refuse(QStringLiteral("not an acknowledgement"));
        return accept();
    // Other kinds are accepted as soon as the address matches.
    default:
        return accept();
    }
}
