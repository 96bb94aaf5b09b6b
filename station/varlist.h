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

// The value as the log gives it: six decimals of the double ("20.460000"), "nan" for a value
// that did not arrive, "inf" and "-inf".
QByteArray log_value_text(double v);

// The value as the tables and the LCD panels show it: the log's number without the zeros
// that end its decimals ("20.46", "1500", "-0.000001"), so that every display and the log
// show one number. NaN is "nan".
QString value_text_of(double v);

// Columns first..last (and within the table) that have no formula get "no value": NaN and its
// text. Formula columns keep theirs: a formula may read a higher formula column computed for
// the previous record.
void mark_values_missing(QVector<var_itm>& table, int first, int last);
