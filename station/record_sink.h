#pragma once

#include "guarded.h"
#include "log_appender.h"
#include "logged_record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <mutex>

class variable_table;

// Called after a record has been handed to the log file, on the thread that wrote it, with the
// record sources serialised (records arrive in log order). Must return quickly.
using record_listener = std::function<void(const logged_record&)>;

// Where every record goes, whatever its source: the logging cycle, the modem dial-out and the
// import folder. Under one lock, for one record at a time: its values stored in the variable
// table (records from elsewhere), the formula pass, the row appended to the log file (with the
// header before the first row of a run), the current-values file, the record counter and the
// record listener. So records of different sources never interleave, in the log or in the
// columns.
//
// Any thread. Lock order: the sink's lock, then the variable table's, then whatever the
// listener takes; never call the sink from inside the table's lock.
class record_sink {
public:
    using reporter = std::function<void(const QString& line)>;

    // `report` gets the console lines ("Column Error", the log writer's failures).
    record_sink(variable_table& variables, reporter report);

    // The log file: a name inside LOG/, at most 255 bytes, cut at a character boundary.
    QString log_file_name() const;
    void set_log_file_name(const QString& name);

    // The number the next record of the run gets.
    int count() const { return count_.load(); }
    // A logging run starts: its first record gets `first_record`, and a header before it when
    // `header`.
    void start_run(int first_record, bool header);
    // The records from elsewhere go on into the log file as it is after a restart: a header
    // only into a file that is missing or empty, never a second one.
    void continue_log();

    // The logging cycle's record. Under the lock: the formula pass; `last_column`, told which
    // formula columns it computed, gives the record's last column; then the row
    // "n,<record time>,<values of columns 3..last>" is logged and written to the current-values
    // file, and columns A to C get the record count, the date and the time. A last column above
    // 240 is refused ("Column Error").
    void write_cycle_record(qint64 log_time, bool utc,
                            const std::function<int(const QVector<int>& computed)>& last_column);
    // The row alone, with the values as they stand (no formula pass).
    void write_own_record(qint64 log_time, bool utc, int last);
    // The formula pass alone: the formula columns of the table computed. Returns them.
    QVector<int> run_formula_pass();

    // A record from elsewhere (dial-out, import): its fields stored into the columns, columns
    // the record has no field for marked "no value", the formula pass, and the row. Returns as
    // write_external_record.
    int store_record(const QStringList& fields, int last);
    // Field `index` of a record from elsewhere into the variable table: 0 the record number
    // (column A), 1 "date time" split into columns B and C, 2 the time (column C) unless field 1
    // held it, 3 and up the values of their columns (text and number; a field that is no number
    // is "no value").
    void store_record_field(int index, const QString& text);
    // The row of a record from elsewhere whose number, date and time are the value texts of
    // columns 0 to 2 as the caller set them. 0: on disk; 1: kept in memory because the log file
    // can't be written now, appended before the next record once it can; -1: refused (a last
    // column above 200).
    int write_external_record(int last);

    // The last column the variable list names or computes (2 when it names none beyond the
    // record number, date and time).
    int last_named_column() const;

    // Rows waiting for the log file get another chance.
    void write_waiting_records();
    // At a stop: a last chance, then what still waits goes to a spool file beside the log.
    void keep_waiting_records();
    // At a start, first of all: the rows kept at the last stop go into the log.
    void take_kept_records();
    // The log writer's complaint for the status line; empty while everything is written.
    QString log_status() const { return log_status_.copy(); }

    // Told about every record, own and from elsewhere. An empty listener stops the calls.
    void set_record_listener(record_listener listener);

    // The log file's writer, for tests that make its files fail.
    log_appender& appender() { return log_; }

private:
    QVector<int> formula_pass();
    void store_field(int index, const QString& text);
    void write_own(qint64 log_time, bool utc, int last);
    int write_external(int last);
    QByteArray header_line(int last) const;
    QByteArray value_fields(int last) const;
    bool append_record(const QByteArray& line, int last);
    void write_current_values(const QByteArray& line);
    // utc_seconds: the log time of an own record, -1 for one from elsewhere.
    void announce_record(const QByteArray& line, int last, qint64 utc_seconds);

    variable_table& variables_;
    reporter report_;

    // The one lock every record is written under; it guards everything below it.
    mutable std::mutex mutex_;
    bool header_due_ = true;  // the next record gets the header line first
    bool time_taken_ = false; // field 1 of the record being stored held its time too
    record_listener listener_;
    log_appender log_;
    bool current_values_failing_ = false;

    std::atomic<int> count_{0};
    guarded<QByteArray> log_file_name_{QByteArray("none")};
    guarded<QString> log_status_;
};
