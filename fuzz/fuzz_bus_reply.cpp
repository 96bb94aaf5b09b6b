// A line from the bus, matched against the command in flight: what a sensor, a converter or
// noise may send. Checked: a line taken as a reply comes from the command's address (or, for
// an address change, the new one), so its values can only go to that sensor; a CRC reply taken
// carries the CRC of its text; printed text holds no control characters.

#include "fuzz_support.h"
#include "reply_match.h"

#include <array>

namespace {

// Every shape of command, at addresses a bus holds; the first input byte picks one.
const std::array<const char*, 16> commands = {
    "0M!",   "1M1!", "3MC!",     "0C!", "2CC3!", "0D0!", "5D9!",  "1R0!",
    "0RC2!", "0I!",  "0IM_001!", "0!",  "0A5!",  "?!",   "0XYZ!", "hello",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    reply_context context;
    context.command = commands[data[0] % commands.size()];
    context.comm_mode = data[1] % 6;
    context.what = (data[2] & 1) ? awaited::service_request : awaited::reply;
    context.crc = (data[2] & 2) != 0;
    const QByteArray line = fuzz_bytes(data + 3, size - 3);

    const reply_check check = match_reply(context, line);
    const command_shape shape = shape_of(context.command);
    if (check.accepted && shape.kind != command_shape::free_text &&
        !(shape.kind == command_shape::address_query && context.what == awaited::reply)) {
        const char expected =
            shape.kind == command_shape::address_change && context.what == awaited::reply
                ? shape.new_address
                : shape.address;
        FUZZ_CHECK(!check.body.isEmpty() && check.body.at(0) == expected);
    }
    const bool data_reply =
        shape.kind == command_shape::data || shape.kind == command_shape::continuous;
    if (check.accepted && data_reply && context.what == awaited::reply &&
        (context.crc || shape.crc)) {
        FUZZ_CHECK(check.body.size() > 3 &&
                   sdi12_crc(check.body.left(check.body.size() - 3)) == check.body.right(3));
    }
    FUZZ_CHECK(check.accepted || !check.reason.isEmpty());

    for (const QChar c : visible_text(line))
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);

    QVector<double> values;
    read_values(line, values);
    return 0;
}
