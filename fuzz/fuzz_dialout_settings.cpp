// gsmdialout.xml, the dial-out's settings: read, turned into the times of the next calls,
// written back and read again. Checked: what is written reads back as the same settings.

#include "call_schedule.h"
#include "dialout_settings.h"
#include "fuzz_support.h"

namespace {

// A time that is none (a spoiled file) is written empty, which reads as "leave the default":
// such a time is not compared.
bool same_time(const QTime& read_back, const QTime& written) {
    return !written.isValid() || read_back == written;
}

bool same(const dialout_settings& a, const dialout_settings& b) {
    return a.dial == b.dial && a.type == b.type && a.days == b.days &&
           same_time(a.time0, b.time0) && same_time(a.time1, b.time1) && a.comport == b.comport &&
           a.columns == b.columns && a.record == b.record && a.retries == b.retries;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("TZ", "Europe/Berlin"); // calls across the changes of the clock
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dialout_settings settings;
    read_dialout_settings(fuzz_bytes(data, size), settings);
    schedule_problem(settings);
    for (const char* now : {"2024-03-31T01:59:30", "2024-10-27T02:30:00", "2024-12-31T23:59:59"})
        next_call_time(settings, QDateTime::fromString(QLatin1String(now), Qt::ISODate));
    const QString written = fuzz_scratch() + QStringLiteral("/gsmdialout.xml");
    FUZZ_CHECK(write_dialout_settings(written, settings) == 0);
    dialout_settings again;
    FUZZ_CHECK(read_dialout_settings(written, again));
    FUZZ_CHECK(same(again, settings));
    return 0;
}
