/*
 * Decides, command by command, which of a sensor's faults fire, and builds the bytes a replacing
 * fault sends. kind_of_command turns a command body into a kind bit. apply counts that bit against
 * each fault whose kinds mask includes it and merges the faults that fire into one fault_effect.
 * fault_bytes then makes the substitute bytes for the replacing fault.
 */
#include "fault_set.h"

#include <QRandomGenerator>

#include <utility>

namespace {

constexpr int default_garbage_length = 16;
constexpr int default_overlong_length = 300;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

command_kind kind_of_command(const QByteArray& body) {
    // The body is the text after the address, so a bare "!" is the acknowledge command; an empty
    // body matches no fault.
    if (body == "!")
        return kind_ack;
    if (body.isEmpty())
        return kind_none;
    switch (body.at(0)) {
    case 'I':
        return kind_ident;
    case 'M':
    case 'C':
    case 'V':
        return kind_measure;
    case 'D':
        // Only "D", one digit and "!" counts as a data request; "D" followed by anything else is
        // kind_none.
        return body.size() == 3 && is_digit(body.at(1)) && body.at(2) == '!' ? kind_data
                                                                             : kind_none;
    case 'A':
        return kind_address;
    case 'X':
        return kind_extended;
    default:
        return kind_none;
    }
}

fault_set::fault_set(QVector<fault_config> faults)
    : faults_(std::move(faults))
    , counts_(faults_.size(), 0) {}

fault_effect fault_set::apply(command_kind kind) {
    fault_effect effect;
    for (int i = 0; i < faults_.size(); ++i) {
        const fault_config& fault = faults_.at(i);
        if ((fault.kinds & kind) == 0)
            continue;
        // Counters increase before the test, so with every = 3 a fault fires on the 3rd, 6th and
        // 9th matching command. An every of 0 or less is treated as 1 and fires each time.
        ++counts_[i];
        if (counts_[i] % qMax(1, fault.every) != 0)
            continue;
        switch (fault.kind) {
        case fault_kind::slow:
            effect.char_delay_ms += fault.amount;
            break;
        case fault_kind::delay:
            effect.reply_delay_ms += fault.amount;
            break;
        case fault_kind::late:
            effect.late_request_ms += fault.amount;
            break;
        case fault_kind::extra:
            // Several extra faults do not add up: the longest wait wins over the initial -1, which
            // means no repeat.
            effect.extra_after_ms = qMax(effect.extra_after_ms, fault.amount);
            break;
        case fault_kind::badcrc:
            effect.bad_crc = true;
            break;
        case fault_kind::empty:
            effect.empty_data = true;
            break;
        // Every other fault kind replaces the reply and only the first in list order is kept, but
        // later ones still had their counters advanced above.
        default:
            if (!effect.replacing)
                effect.replacing = &fault;
            break;
        }
    }
    return effect;
}

// Sums the slow faults whose kinds include measurements, ignoring every and touching no counter,
// so the service request is slowed the same way each time.
int fault_set::service_request_delay_ms() const {
    int delay = 0;
    for (const fault_config& fault : faults_) {
        if (fault.kind == fault_kind::slow && (fault.kinds & kind_measure) != 0)
            delay += fault.amount;
    }
    return delay;
}

QByteArray fault_bytes(const fault_config& fault, char address, QRandomGenerator& random,
                       double char_ms) {
    QByteArray bytes;
    switch (fault.kind) {
    case fault_kind::garbage: {
        // A non-positive amount falls back to 16 bytes.
        const int length = fault.amount > 0 ? fault.amount : default_garbage_length;
        while (bytes.size() < length) {
            // Control characters and the upper half: nothing a sensor would send, and no LF,
            // so no line ever completes.
            const auto c = static_cast<char>(random.bounded(1, 256));
            const auto u = static_cast<unsigned char>(c);
            // Keeps bytes 0x01 to 0x1F other than LF and CR, and bytes 0x80 to 0xFF; any other
            // draw is retried, so the loop ends with exactly length bytes.
            if (u < 0x20 ? (c != '\n' && c != '\r') : u >= 0x80)
                bytes.append(c);
        }
        break;
    }
    case fault_kind::overlong:
    case fault_kind::babble: {
        const int babble_ms = fault.amount > 0 ? fault.amount : default_babble_ms;
        // Babble length is its time divided by the character time, with times under 1 ms counted
        // as 1: 60000 ms at 8.33 ms per character gives 7202 bytes. Overlong uses amount as a byte
        // count, with 300 as the default.
        const int length = fault.kind == fault_kind::babble
                               ? qMax(1, int(babble_ms / qMax(char_ms, 1.0)))
                               : (fault.amount > 0 ? fault.amount : default_overlong_length);
        bytes.append(address);
        static const QByteArray runaway = "+1.234";
        // After the address the text cycles through "+1.234": length 8 with address '0' gives
        // "0+1.234+".
        while (bytes.size() < length)
            bytes.append(runaway.at((bytes.size() - 1) % runaway.size()));
        break;
    }
    default:
        break;
    }
    return bytes;
}
