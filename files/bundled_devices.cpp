#include "bundled_devices.h"

// The resources sit in a static library: referencing them here keeps the linker from dropping
// them.
QString bundled_devices_folder() {
    Q_INIT_RESOURCE(devices);
    return QStringLiteral(":/devices");
}
