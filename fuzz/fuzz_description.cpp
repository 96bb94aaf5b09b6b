// Device description files.

#include "parse_dev_cfg.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    idev device;
    // The input is wrapped without copying, so the description is parsed straight from the
    // fuzzer's buffer.
    parse_dev_cfg::apply_description(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)),
        device);
    return 0;
}
