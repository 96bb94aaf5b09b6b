/*
 * Plays one SDI-12 sensor: handle() reads the command body and passes it to the method for that
 * command. A measurement command works out all its value text at once and splits it into data
 * replies, which it stores in measurement_. aDn! then reads those replies, once ready and if not
 * aborted. The bus reads measurement_'s service request state through service_request_due() and
 * clears it with service_request_sent(). with_crc() records in last_crc_ whether the last reply
 * carried a CRC, so the bus's bad-CRC fault can tell whether there is a CRC to damage.
 */
#include "sim_sensor.h"

#include "sdi12_text.h"
#include "value_source.h"

#include <utility>

namespace {

// SDI-12: aM! announces at most 9 values and its aDn! replies carry at most 35 characters of
// values; aC! announces up to 99 and allows 75 characters.
constexpr int max_values_m = 9;
constexpr int max_values_c = 99;
constexpr int max_chars_m = 35;
constexpr int max_chars_c = 75;

// ASCII digits only.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

sim_sensor::sim_sensor(sensor_config config, quint32 bus_seed, double time_scale)
    : config_(std::move(config))
    , time_scale_(time_scale)
    , address_(config_.address)
    , faults_(config_.faults)
    // Each sensor draws from its own sequence, so one sensor's values do not depend on how
    // often the others were asked.
    , values_random_(bus_seed * 131u + static_cast<quint8>(config_.address))
    , fault_random_(bus_seed * 131u + static_cast<quint8>(config_.address) + 65536u) {
    // One register per configured option, in the configuration's order.
    for (const option_config& option : config_.options)
        registers_.append(option_register(option));
}

std::optional<QByteArray> sim_sensor::handle(const QByteArray& body, qint64 now_ms) {
    // Replies that do not pass through with_crc() then report no CRC to the bus.
    last_crc_ = false;
    // SDI-12: a command to the sensor aborts its aM! measurement when the service request has
    // not gone out yet; a concurrent measurement goes on.
    if (measurement_ && !measurement_->concurrent && !measurement_->aborted &&
        now_ms < measurement_->ready_ms) {
        // The stored values are cleared too, so a later aD0! gets the address alone.
        measurement_->aborted = true;
        measurement_->service_pending = false;
        measurement_->data_replies.clear();
    }

    const QByteArray address(1, address_);
    if (body == "!")
        return address;
    if (body == "I!")
        return address + config_.ident;
    // body.mid(1) hands on the measurement command without the I, e.g. "IMC1!" gives "MC1!".
    if (body.startsWith("IM") || body.startsWith("IC"))
        return identify_measurement(body.mid(1));
    if (body.startsWith('M') || body.startsWith('C')) {
        const std::optional<measure_request> request = parse_measure(body);
        if (!request)
            return std::nullopt;
        return start_measurement(*request, now_ms);
    }
    if (body == "V!") {
        // No self test to report: the verification leaves no values.
        measurement_ = measurement{};
        return address + "0000";
    }
    if (body.size() == 3 && body.at(0) == 'A' && body.at(2) == '!') {
        // Only this address check is made here; whether the new address is taken is checked by the
        // bus.
        if (!is_sdi12_address(body.at(1)))
            return std::nullopt;
        // The change takes effect before the reply, which already carries the new address.
        address_ = body.at(1);
        return QByteArray(1, address_);
    }
    // aD0! to aD9!: the digit indexes the stored replies.
    if (body.size() == 3 && body.at(0) == 'D' && is_digit(body.at(1)) && body.at(2) == '!')
        return data_reply(body.at(1) - '0', now_ms);
    if (body.startsWith('X'))
        return option_command(body.left(body.size() - 1));
    return std::nullopt;
}

std::optional<sim_sensor::measure_request> sim_sensor::parse_measure(const QByteArray& text) {
    // M! MC! Mn! MCn! and the same with C, n being 1 to 9.
    if (text.size() < 2 || !text.endsWith('!'))
        return std::nullopt;
    measure_request request;
    request.concurrent = text.at(0) == 'C';
    // "MC1!": i moves past C (crc) to '1' and then to 3, which is the "!", so it is accepted.
    // "M0!" stops at i = 1 and is refused.
    int i = 1;
    if (text.at(i) == 'C') {
        request.crc = true;
        ++i;
    }
    if (i < text.size() && text.at(i) >= '1' && text.at(i) <= '9')
        ++i;
    if (i != text.size() - 1)
        return std::nullopt;
    return request;
}

QByteArray sim_sensor::measure_reply(bool concurrent) const {
    const int limit = concurrent ? max_values_c : max_values_m;
    // announced_count, when set (0 or more), overrides the number of configured values.
    const int count = config_.announced_count >= 0 ? config_.announced_count
                                                   : static_cast<int>(config_.values.size());
    const QByteArray ttt = QByteArray::number(config_.measure_seconds).rightJustified(3, '0');
    // One digit after aM! and two after aC!. With ttt 45 and 12 values, aC! gives "104512", and
    // aM! is capped to "10459".
    const QByteArray n =
        QByteArray::number(qMin(count, limit)).rightJustified(concurrent ? 2 : 1, '0');
    return QByteArray(1, address_) + ttt + n;
}

std::optional<QByteArray> sim_sensor::start_measurement(const measure_request& request,
                                                        qint64 now_ms) {
    // A concurrent request to a sensor not configured as concurrent gets no reply.
    if (request.concurrent && !config_.concurrent)
        return std::nullopt;
    const int limit = request.concurrent ? max_values_c : max_values_m;
    QVector<QByteArray> fields;
    for (int i = 0; i < config_.values.size() && i < limit; ++i) {
        const value_config& value = config_.values.at(i);
        fields.append(
            sdi12_value_text(value_at(value, measurement_count_, values_random_), value.decimals));
    }
    ++measurement_count_;

    measurement m;
    m.concurrent = request.concurrent;
    m.crc = request.crc;
    m.data_replies = split_into_data_replies(fields, request.concurrent ? max_chars_c : max_chars_m,
                                             config_.values_per_reply);
    if (config_.measure_seconds > 0) {
        // ready_ms overrides ttt, and both are scaled. ttt 45 with time scale 0.01 gives 45000 *
        // 0.01 = 450 ms.
        const qint64 wait =
            config_.ready_ms >= 0 ? config_.ready_ms : qint64(config_.measure_seconds) * 1000;
        m.ready_ms = now_ms + qRound64(wait * time_scale_);
        // Only aM! sends a service request.
        m.service_pending = !request.concurrent;
    } else {
        // With ttt 0 the data are ready at once and no service request is sent.
        m.ready_ms = now_ms;
    }
    // The service request goes out when the data are ready, unless delay_service_request() moves
    // it.
    m.request_ms = m.ready_ms;
    measurement_ = m;
    return measure_reply(request.concurrent);
}

std::optional<QByteArray> sim_sensor::identify_measurement(const QByteArray& text) const {
    // text is the measurement command it asks about, with an optional parameter number:
    // "M!", "MC1!", "C_002!", "M1_001!".
    const int underscore = text.indexOf('_');
    // "M1_001!" becomes "M1!" so that parse_measure() can check it.
    const QByteArray command = underscore < 0 ? text : text.left(underscore) + '!';
    const std::optional<measure_request> request = parse_measure(command);
    if (!request || (request->concurrent && !config_.concurrent))
        return std::nullopt;
    if (underscore < 0)
        return measure_reply(request->concurrent);

    // This leaves out the underscore and the final "!": "M1_001!" gives "001", so index is 0.
    const QByteArray number = text.mid(underscore + 1, text.size() - underscore - 2);
    if (number.size() != 3 || !is_digit(number.at(0)) || !is_digit(number.at(1)) ||
        !is_digit(number.at(2)))
        return std::nullopt;
    const int index = number.toInt() - 1;
    QByteArray reply(1, address_);
    if (index >= 0 && index < config_.values.size() &&
        !config_.values.at(index).identifier.isEmpty()) {
        const value_config& value = config_.values.at(index);
        // For example "1,TA,degC;" or, with a description, "1,TA,degC,Air temperature;".
        reply += ',' + value.identifier + ',' + value.units;
        if (!value.description.isEmpty())
            reply += ',' + value.description;
        reply += ';';
    }
    // A parameter without metadata gets the address alone, so a recorder asking for ten
    // parameters is not kept waiting for each missing one.
    return with_crc(reply, request->crc);
}

QByteArray sim_sensor::data_reply(int index, qint64 now_ms) const {
    QByteArray reply(1, address_);
    // No measurement yet: the address alone, without a CRC.
    if (!measurement_)
        return reply;
    const measurement& m = *measurement_;
    // Before ready_ms, after an abort, or past the last reply, only the address (and CRC) is sent.
    if (!m.aborted && now_ms >= m.ready_ms && index < m.data_replies.size())
        reply += m.data_replies.at(index);
    return with_crc(reply, m.crc);
}

std::optional<QByteArray> sim_sensor::option_command(const QByteArray& text) {
    // The longest register code that starts the command wins (XG and XGA may both exist).
    option_register* match = nullptr;
    for (option_register& reg : registers_) {
        if (text.startsWith(reg.config().code) &&
            (!match || reg.config().code.size() > match->config().code.size()))
            match = &reg;
    }
    if (!match)
        return std::nullopt;
    const QByteArray value = text.mid(match->config().code.size());
    const QByteArray address(1, address_);
    // A code with nothing after it reads the register; anything after it is written, and a refused
    // write gets no reply.
    if (value.isEmpty())
        return address + match->read();
    const std::optional<QByteArray> written = match->write(value);
    if (!written)
        return std::nullopt;
    return address + *written;
}

QByteArray sim_sensor::with_crc(const QByteArray& reply, bool crc) const {
    // last_crc_ is mutable because const methods such as data_reply() set it. The CRC covers the
    // reply from the address on.
    last_crc_ = crc;
    return crc ? reply + sdi12_crc_text(reply) : reply;
}

QByteArray sim_sensor::empty_data_reply() const {
    return with_crc(QByteArray(1, address_), measurement_ && measurement_->crc);
}

std::optional<qint64> sim_sensor::service_request_due() const {
    if (measurement_ && measurement_->service_pending)
        return measurement_->request_ms;
    return std::nullopt;
}

void sim_sensor::delay_service_request(qint64 ms) {
    if (measurement_ && measurement_->service_pending)
        measurement_->request_ms = measurement_->ready_ms + ms;
}

void sim_sensor::service_request_sent() {
    if (measurement_)
        measurement_->service_pending = false;
}
