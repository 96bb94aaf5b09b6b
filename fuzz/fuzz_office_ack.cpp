// The office's acknowledgements as a station reads them from the broker (retained messages of
// any collector, or of anyone who may publish there). Checked: an acknowledgement read and
// written again reads back the same.

#include "fuzz_support.h"
#include "record_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    office_ack ack;
    if (!read_office_ack(fuzz_bytes(data, size), &ack))
        return 0;
    office_ack back;
    FUZZ_CHECK(read_office_ack(office_ack_message(ack), &back));
    FUZZ_CHECK(back.station == ack.station && back.id == ack.id && back.seq == ack.seq &&
               back.resend == ack.resend && back.refused == ack.refused && back.held == ack.held);
    return 0;
}
