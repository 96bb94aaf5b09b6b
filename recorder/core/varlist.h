#pragma once

#include "guarded.h"
#include "records.h"

#include <QVector>

// The variable table: one process-wide list of columns, indexed by column number.
// The acquisition worker writes values into it; the windows read and edit it. Always reach it
// through lock() or with(). Lock order: a device-record lock may be held while taking this one,
// never the other way round.
using var_table = guarded<QVector<var_itm>>;
extern var_table varlist;

constexpr int default_column_count = 255;

// Rebuilds a table with n columns: letters A.., value 0, the fixed columns 0-2 named.
void reset_var_table(QVector<var_itm>& table, int n);

// "%g"-style text of a value with 6 significant digits.
QString value_text_of(double v);
