/*
 * Defines the shared variable table, rebuilds column tables with letter names and fixed first
 * names, and formats values as text.
 */
#include "varlist.h"

#include "column_letters.h"

var_table varlist;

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
    // With n below 3 only the columns that exist are named; n of zero or less gives an empty
    // table.
    for (int i = 0; i < 3 && i < table.size(); ++i) {
        table[i].name = QLatin1String(fixed[i][0]);
        table[i].units = QLatin1String(fixed[i][1]);
    }
}

QString value_text_of(double v) {
    return QString::number(v, 'g', 6);
}
