#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// A record as it went into the log file, for whoever wants it beyond the disk (forwarding).

struct logged_column {
    QString col; // column letters
    QString name;
    QString units;
    double value = 0; // NaN for a value that did not arrive
};

struct logged_record {
    QString file;   // the log file name inside LOG/
    QString number; // the record number as written (column A)
    // The cycle's log time; -1 for a record from elsewhere (dial-out, import), whose date and
    // time are the texts below, as the source gave them.
    qint64 utc_seconds = -1;
    QString date_text;
    QString time_text;
    QByteArray line;                // the record line as written, without its CR LF
    QVector<logged_column> columns; // columns 3 to the last of the record
};
