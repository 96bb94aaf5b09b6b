// forward.xml, the forwarding settings, as a user may have edited it: read, judged, written
// back and read again. Checked: what is written reads back as the same settings.

#include "forward_settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz_scratch() + QStringLiteral("/forward.xml");
    FUZZ_CHECK(fuzz_write(path, fuzz_bytes(data, size)));
    const forward_settings settings = read_forward_settings(path);
    forward_file_problem(settings);
    forward_settings_problem(settings);
    const QString written = fuzz_scratch() + QStringLiteral("/forward-written.xml");
    FUZZ_CHECK(write_forward_settings(written, settings) == 0);
    FUZZ_CHECK(read_forward_settings(written) == settings);
    return 0;
}
