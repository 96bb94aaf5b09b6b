// The core configuration file config.xml, read by the core from its folder tree.

#include "folders.h"
#include "sdi12_core.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir* home() {
    static QTemporaryDir dir;
    return &dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("ORVA_HOME", home()->path().toUtf8());
    ensure_folder_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QFile file(folder_path(QStringLiteral("config.xml"), config_folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    variable_table variables;
    sdi12_core core{variables};
    core.read_core_config();
    core.write_core_config();
    return 0;
}
