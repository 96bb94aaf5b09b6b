// The association file and the choice of candidates.

#include "assoc_file.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QVector<assoc_entry> entries = read_assoc_entries(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    // Candidates are chosen twice, once for an empty identification and once for a sample sensor
    // identification. Each offered file is then looked up among the offered entries.
    for (const QString& ident : {QString(), QStringLiteral("013ORVA    TEMP01100SN0001")}) {
        const QVector<assoc_entry> offered = assoc_candidates(entries, ident);
        for (const assoc_entry& e : offered)
            shown_candidate(offered, e.file);
    }
    return 0;
}
