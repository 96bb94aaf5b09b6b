#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The shared records of the recorder: devices, their options and logging steps, and the
// columns of the variable table.

// One configuration option of a device, as its description file declares it.
struct dev_opt {
    QString description; // property name shown to the user
    QString read;        // read command; its first character stands for the address
    QString write;       // write command; first character = address, every '#' = new value
    QStringList opts;    // SELECT: values as the device knows them
    QStringList vals;    // SELECT: names offered to the user, parallel to opts
    QString verify;
    QString type;          // "LABEL", "FLOAT", "STRING", "CMD" or "SELECT"
    QString default_value; // the description's "default" attribute
    QString value;         // last value read from the device
    QString reply;         // whole reply line of the last read
};

// One step of a device's part of the logging program.
struct dev_log {
    int cell = -1; // column offset from the device's first column; -1 = no jump
    QString title;
    QString cmd;
};

// One SDI-12 V1.4 identify-measurement request.
struct sdi12ident_itm {
    QString command;
    QString reply;
    int status = 0; // 0 not sent, 1 sent, 2 answered
};

// One possible SDI-12 address on the bus.
struct idev {
    QString addr;
    QString ident;
    quint8 listed = 0;
    QString cfg_file;
    QString description;
    QVector<dev_opt> options;
    QVector<sdi12ident_itm> ident_list;
    int start_col = 0;
    int cells = 0;
    int end_col = 0;
    QVector<dev_log> logs;
    int waittime = 0;
    int retrytime = 0;
};

// Device records carry lists the worker writes in place.
inline void detach_deep(dev_opt& o) {
    o.opts.detach();
    o.vals.detach();
}
inline void detach_deep(idev& d);

// One column of the variable table.
struct var_itm {
    QString col;
    QString name;
    QString units;
    QString user1;
    QString user2, user3, user4, user5; // kept with the column, unused
    QString title;
    QString formula;
    double value = 0;
    QString value_text;
    int log_decimals = 6; // decimals of the value in the log: as many as the sensor sent, >= 6
    QString alarm0;       // Alarm Low
    QString alarm1;       // Alarm High
    QString alarm2;       // Alert Low
    QString alarm3;       // Alert High

    // Mode 1: 0 normal, 1 alarm, 2 alert. Any other mode: the raw flags
    // (0x0001 below Alarm Low, 0x0010 above Alarm High, 0x0100 below Alert Low,
    // 0x1000 above Alert High).
    int alarm_state(int mode) const;
};

#include "unshared.h"

inline void detach_deep(idev& d) {
    ::detach_deep(d.options);
    ::detach_deep(d.ident_list);
    ::detach_deep(d.logs);
}

// The variable table has this many columns unless a program asks for another size.
constexpr int default_column_count = 255;

// Rebuilds a table with n columns: letters A.., value 0, the fixed columns 0-2 named.
void reset_var_table(QVector<var_itm>& table, int n);

// Columns first..last (and within the table) that have no formula get "no value": NaN and its
// text. Formula columns keep theirs: a formula may read a higher formula column computed for
// the previous record.
void mark_values_missing(QVector<var_itm>& table, int first, int last);
