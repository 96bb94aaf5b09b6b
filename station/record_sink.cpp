/*
 * Writes log records of two kinds: the cycle's own records, built from the variable table after a
 * formula pass, and records from elsewhere, whose fields are first stored into that table. Each
 * record line goes to an appender that writes it or keeps it waiting, and then to the record
 * listener; the record counter advances in both cases. The public entry points lock mutex_. The
 * private helpers (write_own, write_external, store_field, formula_pass, append_record) run with
 * that lock already held. The header flag set by start_run is used up by the next append.
 */
#include "record_sink.h"

#include "column_letters.h"
#include "folders.h"
#include "formula.h"
#include "record_text.h"
#include "text_limits.h"
#include "variable_table.h"
#include "xml_files.h"

#include <limits>

namespace {

// Own records may reach column 240 and records from elsewhere only column 200; past those limits
// "Column Error" is reported and nothing is written or counted.
constexpr int max_own_column = 240;
constexpr int max_external_column = 200;
// The log file name is cut to 255 bytes of UTF-8.
constexpr int max_log_name_bytes = 255;
constexpr int longest_column_name = 100;

enum fixed_columns { record_column = 0, date_column = 1, time_column = 2, first_value = 3 };

// "2024-01-05 10:00:00": a date and a time in one field.
bool is_date_and_time(const QString& text) {
    // The check only asks whether a dash, a colon and a space appear anywhere, so "05-01 10:00"
    // also passes.
    return text.contains(QLatin1Char('-')) && text.contains(QLatin1Char(':')) &&
           text.contains(QLatin1Char(' '));
}

} // namespace

// Both appender callbacks capture this: the appender calls header_line when a header is due and
// sends its messages through report_.
record_sink::record_sink(variable_table& variables, reporter report)
    : variables_(variables)
    , report_(std::move(report))
    , log_([this](int last) { return header_line(last); },
           [this](const QString& text) { report_(text); }) {}

QString record_sink::log_file_name() const {
    return QString::fromUtf8(log_file_name_.copy());
}

void record_sink::set_log_file_name(const QString& name) {
    log_file_name_.assign(utf8_limited(name, max_log_name_bytes));
}

// count_ becomes the number the next record carries, and header decides whether the next append
// writes a header line first.
void record_sink::start_run(int first_record, bool header) {
    std::lock_guard<std::mutex> l(mutex_);
    count_ = first_record;
    header_due_ = header;
}

// Continuing an existing log means no header is written.
void record_sink::continue_log() {
    std::lock_guard<std::mutex> l(mutex_);
    header_due_ = false;
}

void record_sink::set_record_listener(record_listener listener) {
    std::lock_guard<std::mutex> l(mutex_);
    listener_ = std::move(listener);
}

// ---------------------------------------------------------------- the logging cycle's records

void record_sink::write_cycle_record(
    qint64 log_time, bool utc,
    const std::function<int(const QVector<int>& computed)>& last_column) {
    std::lock_guard<std::mutex> l(mutex_);
    // The formula pass runs first, and its list of computed columns lets the caller pick the last
    // column; the record is written with that last column.
    write_own(log_time, utc, last_column(formula_pass()));
    // write_own has already incremented count_, so column 0 shows the number the next record will
    // carry.
    const QString texts[3] = {QString::number(count_.load()), record_date_text(log_time, utc),
                              clock_time_text(log_time, utc)};
    variables_.with([&](QVector<var_itm>& table) {
        for (int i = 0; i < 3 && i < table.size(); ++i)
            table[i].value_text = texts[i];
    });
}

void record_sink::write_own_record(qint64 log_time, bool utc, int last) {
    std::lock_guard<std::mutex> l(mutex_);
    write_own(log_time, utc, last);
}

QVector<int> record_sink::run_formula_pass() {
    std::lock_guard<std::mutex> l(mutex_);
    return formula_pass();
}

// Formula columns belong to the record's row, so they are computed before it is written.
QVector<int> record_sink::formula_pass() {
    return variables_.with([](QVector<var_itm>& table) { return compute_formulas(table); });
}

void record_sink::write_own(qint64 log_time, bool utc, int last) {
    // For example, last 241 is refused here, and count_ stays as it was.
    if (last > max_own_column) {
        report_(QStringLiteral("Column Error"));
        return;
    }
    const QByteArray line = QByteArray::number(count_.load()) + ',' +
                            record_time_text(log_time, utc).toLatin1() + value_fields(last) +
                            "\r\n";
    // The append result is not checked here; the current-values file and the listener get the line
    // either way.
    append_record(line, last);
    write_current_values(line);
    // Forwarded whether it is on disk or waiting for it: the office copy is worth most while
    // the station's disk is in trouble.
    announce_record(line, last, log_time);
    // The counter goes up only after the announcement, so the listener gets this record's own
    // number.
    ++count_;
}

// ---------------------------------------------------------------- records from elsewhere

int record_sink::store_record(const QStringList& fields, int last) {
    std::lock_guard<std::mutex> l(mutex_);
    // A record shorter than the log's columns leaves the rest without a value: nan, not the
    // previous record's values. Formula columns are computed after storing.
    variables_.with([&](QVector<var_itm>& table) {
        // Columns from max(field count, 3) up to last are marked missing. For example, 5 fields
        // with last 8 leave columns 5 to 8 without values.
        mark_values_missing(table, qMax(int(fields.size()), int(first_value)), last);
    });
    for (int j = 0; j < fields.size(); ++j)
        store_field(j, fields.at(j));
    // Formulas run after the fields are stored, so they see the new values; the returned list is
    // not needed here.
    formula_pass();
    return write_external(last);
}

void record_sink::store_record_field(int index, const QString& text) {
    std::lock_guard<std::mutex> l(mutex_);
    store_field(index, text);
}

void record_sink::store_field(int index, const QString& text) {
    // Field 0 starts a new record, which clears time_taken_ so that a field 2 is accepted again.
    if (index == record_column)
        time_taken_ = false;
    // A field 2 after a date-and-time field 1 is not the time: the time is in already.
    if (index == time_column && time_taken_)
        return;
    // A date field that lacks a date and a time together is ignored completely, and column 1 keeps
    // its old text.
    if (index == date_column && !is_date_and_time(text))
        return;
    // Two spaces between date and time still give the time.
    const QStringList parts =
        index == date_column ? text.split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    // A field that is no number (empty, "ERR") is a value the source did not have: it is logged
    // as nan, never as a measured 0.
    bool ok = false;
    // Only value columns are parsed as numbers; fields 0 to 2 are stored as text only.
    const double value = index >= first_value ? text.trimmed().toDouble(&ok) : 0.0;
    variables_.with([&](QVector<var_itm>& table) {
        // An index outside the table is ignored, although time_taken_ may already have been
        // cleared above.
        if (index < 0 || index >= table.size())
            return;
        if (index == date_column) {
            table[date_column].value_text = parts.value(0);
            // "2024-01-05  10:00:00" splits into two parts because empty parts are skipped; it
            // fills both date and time, and a later field 2 is dropped.
            if (parts.size() > 1 && time_column < table.size()) {
                table[time_column].value_text = parts.at(1);
                time_taken_ = true;
            }
            return;
        }
        table[index].value_text = text;
        if (index >= first_value) {
            // Each stored value resets its decimals to log_min_decimals.
            table[index].value = ok ? value : std::numeric_limits<double>::quiet_NaN();
            table[index].log_decimals = log_min_decimals;
        }
    });
}

int record_sink::write_external_record(int last) {
    std::lock_guard<std::mutex> l(mutex_);
    return write_external(last);
}

int record_sink::write_external(int last) {
    if (last > max_external_column) {
        report_(QStringLiteral("Column Error"));
        return -1;
    }
    // The first three fields are the column texts exactly as stored, not the counter and the
    // clock.
    const QByteArray line = variables_.column_text(record_column).toUtf8() + ',' +
                            variables_.column_text(date_column).toUtf8() + ',' +
                            variables_.column_text(time_column).toUtf8() + value_fields(last) +
                            "\r\n";
    const bool written = append_record(line, last);
    announce_record(line, last, -1);
    ++count_;
    // Returns 0 when written, 1 when kept waiting, and -1 (above) on a column error.
    return written ? 0 : 1;
}

int record_sink::last_named_column() const {
    return variables_.with([](const QVector<var_itm>& table) {
        // Starts at the time column, so a table without named or formula value columns gives 2.
        int last = time_column;
        for (int i = first_value; i < table.size(); ++i)
            if (!table.at(i).name.isEmpty() || !table.at(i).formula.isEmpty())
                last = i;
        return last;
    });
}

// ---------------------------------------------------------------- the files

QByteArray record_sink::header_line(int last) const {
    QByteArray header;
    bool too_long = false;
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = 0; i <= last; ++i) {
            QString name = i < table.size() ? table.at(i).name : QString();
            // An over-long name sets the flag, and "Length Error" is reported once per header
            // after the loop.
            if (name.size() > longest_column_name) {
                too_long = true;
                name.truncate(200);
            }
            header += name.toUtf8() + ',';
        }
    });
    if (too_long)
        report_(QStringLiteral("Length Error"));
    // Every name, including the last, is followed by a comma before the CR LF.
    return header + "\r\n";
}

QByteArray record_sink::value_fields(int last) const {
    QByteArray fields;
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = first_value; i <= last; ++i) {
            // Columns past the end of the table are logged as nan.
            if (i < table.size())
                fields += ',' + log_value_text(table.at(i).value, table.at(i).log_decimals);
            else
                fields += ',' + log_value_text(std::numeric_limits<double>::quiet_NaN());
        }
    });
    return fields;
}

// The record goes to the appender, which writes it whole or keeps it waiting; the counter and
// the listener go on as for a written record.
bool record_sink::append_record(const QByteArray& line, int last) {
    // header_due_ is cleared whatever the outcome, so each start_run asks for at most one header.
    const bool written = log_.append({log_file_name(), line, last, header_due_});
    header_due_ = false;
    // The appender's status is copied into log_status_ after every change.
    log_status_.assign(log_.status());
    return written;
}

void record_sink::write_waiting_records() {
    std::lock_guard<std::mutex> l(mutex_);
    log_.write_waiting();
    log_status_.assign(log_.status());
}

void record_sink::keep_waiting_records() {
    std::lock_guard<std::mutex> l(mutex_);
    // Waiting records are written if possible and spooled otherwise.
    if (!log_.write_waiting())
        log_.spool_waiting();
    log_status_.assign(log_.status());
}

void record_sink::take_kept_records() {
    std::lock_guard<std::mutex> l(mutex_);
    log_.take_spools();
    log_status_.assign(log_.status());
}

// Replaced in one step, so a reader never sees half a line; reported once until it works
// again (it is rewritten every record).
void record_sink::write_current_values(const QByteArray& line) {
    QString reason;
    const QString path = current_values_path();
    // Zero means the file was written; the first failure and the first success after failures are
    // each reported once.
    if (write_text_file(path, line, &reason) == 0) {
        if (current_values_failing_)
            report_(QStringLiteral("Current-values file written again: %1").arg(path));
        current_values_failing_ = false;
    } else if (!current_values_failing_) {
        current_values_failing_ = true;
        report_(QStringLiteral("Current-values file error: %1: %2").arg(path, reason));
    }
}

void record_sink::announce_record(const QByteArray& line, int last, qint64 utc_seconds) {
    if (!listener_)
        return;
    logged_record record;
    record.file = log_file_name();
    record.utc_seconds = utc_seconds;
    record.line = line.endsWith("\r\n") ? line.chopped(2) : line;
    // A non-negative time marks an own record: its number is still the counter's value, because
    // write_own increments the counter only after this call.
    if (utc_seconds >= 0) {
        record.number = QString::number(count_.load());
    } else {
        record.number = variables_.column_text(record_column);
        record.date_text = variables_.column_text(date_column);
        record.time_text = variables_.column_text(time_column);
    }
    variables_.with([&](const QVector<var_itm>& table) {
        for (int i = first_value; i <= last; ++i) {
            logged_column column;
            column.col = i < table.size() ? table.at(i).col : column_letters(i);
            if (i < table.size()) {
                column.name = table.at(i).name;
                column.units = table.at(i).units;
                column.value = table.at(i).value;
            }
            record.columns.append(column);
        }
    });
    listener_(record);
}
