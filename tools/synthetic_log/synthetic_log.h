#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Log files in the recorder's format with plausible sensor values (a level with a daily swing
// and a slow drift, temperatures, pressures), for the chart viewer's benchmark and its
// screenshot. Nothing of the recorder runs: the rows are formatted as its logging cycle writes
// them (record number, "12 Dec 2023, 10:20:30", then ",%5.6f" per column from D on, CR LF).
struct synthetic_log {
    int value_columns = 2;
    QDateTime start; // local time of record 0
    int interval_s = 60;
    QStringList names; // header names of the value columns; "Col<n>" where missing
    // The log's clock set back by step_back_s from this record on (the autumn clock change of a
    // local-time log); -1: never.
    int step_back_at = -1;
    int step_back_s = 3600;

    QByteArray header() const;
    QByteArray row(int record) const;
    // Writes the header and rows 0..rows-1; false when the file cannot be written.
    bool write(const QString& path, int rows) const;
    bool append(const QString& path, int first_record, int rows) const;
};
