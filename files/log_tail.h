#pragma once

#include <QString>

// What a resumed run needs to know of the log file it continues: the number of its last whole
// record, and whether the file was cut in the middle of a line (the power went while a record
// was being written).
struct log_tail {
    bool exists = false;
    bool empty = true;          // missing or no bytes at all
    int last_record = -1;       // number of the last whole record line; -1 when there is none
    bool ends_mid_line = false; // the last line has no line end
    qint64 trailing_zeros = 0;  // zero bytes at the end, left by a file system after a power cut
};

// Reads the end of the file only (the last records are there, however long the log is).
log_tail read_log_tail(const QString& path);

// Makes the file ready to be appended to after a cut: the zero bytes at its end are taken off
// and a line that was cut short is ended, so the next record starts on a line of its own. The
// cut line itself is kept as it is. False, with the system's reason, when the file can't be
// changed.
bool mend_log_end(const QString& path, const log_tail& tail, QString* reason);
