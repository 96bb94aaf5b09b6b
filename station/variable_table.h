#pragma once

#include "guarded.h"
#include "record_text.h"
#include "records.h"

#include <QString>
#include <QVector>

// The variable table: the columns of the records, indexed by column number, with their names,
// units, formulas and alarm levels and the values of the latest record. One object, made by
// whoever sets up the station (a program's start-up, a test) and handed by reference to
// everything that reads or writes it: the acquisition worker and the other record sources write
// values, the windows read them and edit names, formulas and levels. Always reach it through
// lock() or with(). Lock order: a device-record lock may be held while taking this one, never
// the other way round.
class variable_table : public guarded<QVector<var_itm>> {
public:
    // Empty until reset(); a program's start-up makes default_column_count columns.
    explicit variable_table(int columns = 0);

    // n columns: letters A.., value 0, the fixed columns 0-2 named.
    void reset(int columns);
    // The value and its text; nothing for a column the table does not have. The log gives it
    // with `decimals` decimals, at least six (a sensor's value as many as it was sent with).
    void set_value(int column, double value, int decimals = log_min_decimals);
    // The value text of a column, "0" for a column the table does not have.
    QString column_text(int column) const;
};
