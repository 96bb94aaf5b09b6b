#include "records.h"

namespace {

// A level counts only when its text reads as a number.
bool level_value(const QString& text, double& level) {
    if (text.isEmpty())
        return false;
    bool ok = false;
    level = text.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

int var_itm::alarm_state(int mode) const {
    int flags = 0;
    double level = 0;
    if (level_value(alarm0, level) && value < level)
        flags |= 0x0001;
    if (level_value(alarm1, level) && value > level)
        flags |= 0x0010;
    if (level_value(alarm2, level) && value < level)
        flags |= 0x0100;
    if (level_value(alarm3, level) && value > level)
        flags |= 0x1000;
    if (mode != 1)
        return flags;
    if (flags & 0x0011)
        return 1;
    if (flags & 0x1100)
        return 2;
    return 0;
}
