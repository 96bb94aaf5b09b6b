// The core configuration file config.xml, read and written back as the recorders do.

#include "core_config.h"
#include "folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// The temporary folder is made on the first call and lasts the whole run, so every input works
// inside the same tree.
QTemporaryDir* home() {
    static QTemporaryDir dir;
    return &dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The home variable points at the temporary folder and is set before the folder tree is made.
    qputenv("ORVA_HOME", home()->path().toUtf8());
    ensure_folder_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = core_config_path();
    QFile file(path);
    // An input that cannot be written is skipped. Otherwise the raw bytes, however malformed,
    // become the whole file before it is read and written back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    core_config config;
    read_core_config_file(path, config, [](const QString&) {});
    write_core_config_file(path, config, {});
    return 0;
}
