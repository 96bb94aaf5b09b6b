/*
 * Each operation runs under the table's own lock through with(): reset rebuilds the columns,
 * set_value stores a value with its display text, and column_text reads a text back.
 */
#include "variable_table.h"

#include "record_text.h"

variable_table::variable_table(int columns) {
    reset(columns);
}

void variable_table::reset(int columns) {
    with([columns](QVector<var_itm>& table) { reset_var_table(table, columns); });
}

void variable_table::set_value(int column, double value, int decimals) {
    // The text is made before the lock is taken, so the formatting runs outside it. A column
    // outside the table leaves the table as it was.
    const QString text = value_text_of(value);
    with([&](QVector<var_itm>& table) {
        if (column < 0 || column >= table.size())
            return;
        table[column].value = value;
        table[column].value_text = text;
        table[column].log_decimals = qMax(decimals, log_min_decimals);
    });
}

QString variable_table::column_text(int column) const {
    return with([&](const QVector<var_itm>& table) {
        if (column < 0 || column >= table.size())
            return QStringLiteral("0");
        return table.at(column).value_text;
    });
}
