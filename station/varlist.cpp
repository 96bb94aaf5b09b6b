/*
 * Builds and formats the variable table's columns. reset_var_table makes fresh lettered columns,
 * log_value_text gives a value as the log writes it, value_text_of trims that text for the
 * displays, and mark_values_missing sets the non-formula columns of a range to NaN. The
 * process-wide varlist table is defined here.
 */
#include "varlist.h"

#include "column_letters.h"

#include <charconv>
#include <cmath>
#include <limits>

var_table varlist;

void reset_var_table(QVector<var_itm>& table, int n) {
    table.clear();
    table.reserve(qMax(n, 0));
    for (int i = 0; i < n; ++i) {
        var_itm item;
        item.col = column_letters(i);
        table.append(item);
    }
    // The first three columns get the record number, date and time names. A table shorter than
    // three columns gets only the names it has room for.
    static const char* const fixed[3][2] = {
        {"Record", "no."}, {"Date", "Y/M/D"}, {"Time", "h:m:s"}};
    for (int i = 0; i < 3 && i < table.size(); ++i) {
        table[i].name = QLatin1String(fixed[i][0]);
        table[i].units = QLatin1String(fixed[i][1]);
    }
}

QByteArray log_value_text(double v) {
    if (std::isnan(v))
        return QByteArrayLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // "%.6f" as the C library prints it (ties to even), whatever the desktop's decimal
    // separator. The largest double has 309 digits before the point.
    char buf[400];
    const auto result = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return QByteArray(buf, int(result.ptr - buf));
}

QString value_text_of(double v) {
    QByteArray text = log_value_text(v);
    if (!std::isfinite(v))
        return QString::fromLatin1(text);
    // Trailing zeros go, then a bare point: "1500.000000" becomes "1500" and "20.460000" becomes
    // "20.46". A negative value that rounds to zero at six decimals prints "-0.000000", which
    // trims to "-0" and is then shown as "0".
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    if (text == "-0")
        text = "0";
    return QString::fromLatin1(text);
}

void mark_values_missing(QVector<var_itm>& table, int first, int last) {
    const QString missing = value_text_of(std::numeric_limits<double>::quiet_NaN());
    for (int i = qMax(first, 0); i <= last && i < table.size(); ++i) {
        // A column whose formula starts with '=' keeps its value and its text.
        if (table.at(i).formula.startsWith(QLatin1Char('=')))
            continue;
        table[i].value = std::numeric_limits<double>::quiet_NaN();
        table[i].value_text = missing;
    }
}
