#include "records.h"

#include "column_letters.h"
#include "record_text.h"

#include <limits>

namespace {

// A level counts only when its text reads as a number. A decimal comma (one, and no point) is
// read as a point: levels typed before the table took it that way, or written into varlist.xml
// by hand, still raise their alarms.
bool level_value(const QString& text, double& level) {
    if (text.isEmpty())
        return false;
    QString number = text.trimmed();
    if (number.count(QLatin1Char(',')) == 1 && !number.contains(QLatin1Char('.')))
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    level = number.toDouble(&ok);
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

void reset_var_table(QVector<var_itm>& table, int n) {
    table.clear();
    table.reserve(qMax(n, 0));
    for (int i = 0; i < n; ++i) {
        var_itm item;
        item.col = column_letters(i);
        table.append(item);
    }
    static const char* const fixed[3][2] = {
        {"Record", "no."}, {"Date", "Y/M/D"}, {"Time", "h:m:s"}};
    for (int i = 0; i < 3 && i < table.size(); ++i) {
        table[i].name = QLatin1String(fixed[i][0]);
        table[i].units = QLatin1String(fixed[i][1]);
    }
}

void mark_values_missing(QVector<var_itm>& table, int first, int last) {
    const QString missing = value_text_of(std::numeric_limits<double>::quiet_NaN());
    for (int i = qMax(first, 0); i <= last && i < table.size(); ++i) {
        if (table.at(i).formula.startsWith(QLatin1Char('=')))
            continue;
        table[i].value = std::numeric_limits<double>::quiet_NaN();
        table[i].value_text = missing;
        table[i].log_decimals = log_min_decimals;
    }
}
