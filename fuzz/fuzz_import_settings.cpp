// fileio.xml, the import folder's settings (folder, name filter, switch, time of the last file
// imported), kept in the name/value store: read, written back and read again. Checked: what is
// written reads back as the same entries.

#include "fuzz_support.h"
#include "settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz_scratch() + QStringLiteral("/fileio.xml");
    FUZZ_CHECK(fuzz_write(path, fuzz_bytes(data, size)));
    settings_store settings;
    settings.set_file(path);
    settings.load();
    for (const char* name : {"imp_dir", "imp_filter", "imp_en", "proc_time"})
        settings.get(QLatin1String(name)).trimmed().toLongLong();
    settings.set(QStringLiteral("proc_time"), QStringLiteral("1700000000"));
    settings.set_file(fuzz_scratch() + QStringLiteral("/fileio-written.xml"));
    FUZZ_CHECK(settings.save() == 0);
    settings_store again;
    again.set_file(settings.file_name);
    again.load();
    FUZZ_CHECK(again.names == settings.names && again.values == settings.values);
    return 0;
}
