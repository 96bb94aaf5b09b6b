/*
 * Writes logs in the recorder's CSV layout. header() names the columns, row() formats one record's
 * time stamp and values, and write() creates the file with the header before append() adds rows in
 * chunks. A row depends only on its record number and the struct's settings, because value()
 * chooses a curve by column and adds noise seeded from record and column. That lets append
 * continue a file written by an earlier call.
 */
#include "synthetic_log.h"

#include <QFile>

#include <cmath>
#include <cstdio>

namespace {

const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A small deterministic noise source, so every run writes the same file.
double noise(quint64 seed) {
    // Mixes the bits of the seed. seed % 2001 is then 0..2000, so the result runs from -1.0 to 1.0
    // in steps of 0.001, with 1000 giving 0.0.
    seed ^= seed >> 33;
    seed *= 0xff51afd7ed558ccdULL;
    seed ^= seed >> 33;
    return double(seed % 2001) / 1000.0 - 1.0;
}

double value(int column, int record, double hours) {
    const double day = 2 * M_PI * hours / 24;
    switch (column % 4) {
    case 0: // a water level in m: daily swing and slow drift
        return 12.0 + column * 0.1 + 0.8 * std::sin(day) + hours * 0.002 +
               0.01 * noise(quint64(record) * 131 + column);
    case 1: // a temperature in deg C
        return 8.0 + 4.0 * std::sin(day - 1.2) + 0.05 * noise(quint64(record) * 137 + column);
    case 2: // a pressure in kPa
        return 101.3 + 0.6 * std::cos(day / 3) + 0.02 * noise(quint64(record) * 139 + column);
    default: // a battery voltage
        return 12.6 - hours * 0.0004 + 0.005 * noise(quint64(record) * 149 + column);
    }
}

} // namespace

QByteArray synthetic_log::header() const {
    QByteArray h = "Record,Date,Time,";
    for (int c = 0; c < value_columns; ++c)
        h += (c < names.size() ? names.at(c).toUtf8() : "Col" + QByteArray::number(c + 3)) + ',';
    return h + "\r\n";
}

QByteArray synthetic_log::row(int record) const {
    // Counted on the wall clock, as UTC: no time-zone look-up per row (and no clock changes).
    const qint64 back = step_back_at >= 0 && record >= step_back_at ? step_back_s : 0;
    const QDateTime t =
        QDateTime(start.date(), start.time(), Qt::UTC).addSecs(qint64(record) * interval_s - back);
    const QDate d = t.date();
    const QTime h = t.time();
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%d,%d %s %d, %02d:%02d:%02d", record, d.day(),
                          month_names[d.month() - 1], d.year(), h.hour(), h.minute(), h.second());
    QByteArray line(buffer, n);
    // Hours come from the record number, not from the shifted clock, so the values run on smoothly
    // across the step back.
    const double hours = double(record) * interval_s / 3600;
    for (int c = 0; c < value_columns; ++c) {
        // Each value passes through float, so the printed digits are those of a single-precision
        // number.
        n = std::snprintf(buffer, sizeof buffer, ",%5.6f", double(float(value(c, record, hours))));
        line.append(buffer, n);
    }
    return line + "\r\n";
}

bool synthetic_log::write(const QString& path, int rows) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(header());
    // Closed so that append can reopen the file in append mode.
    file.close();
    return append(path, 0, rows);
}

bool synthetic_log::append(const QString& path, int first_record, int rows) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray chunk;
    for (int r = first_record; r < first_record + rows; ++r) {
        chunk += row(r);
        // The buffer is written once it passes 1 MiB. Any short write makes the whole append
        // return false. With rows of 0, only an empty chunk is written, and the call returns true.
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}
