#pragma once

// Reads the lines of the recorder's log:
//   Record,Date,Time,Level,Temp,            (a header, written at every logging start)
//   0,12 Dec 2023, 10:20:30,1.500000,-0.250000
// Only the fields the two series need are looked at, straight from the file's bytes. Fields are
// cut at commas, at most 257 times; the rest of the line after the last cut, cut to its first 99
// characters, is one more field. A line ends at LF, CR LF or a lone CR.

enum class line_kind {
    record, // a record number, a date and a time: a point, whatever its values
    header, // the column names, "Record,Date,Time,..."
    blank,
    other // anything else: this is no line of a log
};

struct log_line {
    line_kind kind = line_kind::blank;
    double time = 0; // a day number
    // The values of the two series; NaN where the line has no such field or the field holds no
    // number: a gap in that series alone.
    double value1 = 0;
    double value2 = 0;
    int fields = -1; // how many fields the line has, where they were counted
};

class log_row_reader {
public:
    // Field indexes from 0: series 1 and series 2 (a column number minus 1, not below 0).
    log_row_reader(int ser1_field, int ser2_field);

    // The line starting at begin, in a buffer that ends at end. Returns where the next line
    // starts, or nullptr when the buffer holds no complete line. The fields of a header or other
    // line are always counted, those of a record when count_fields is set (a record is cut short
    // after the fields the series need).
    const char* read_line(const char* begin, const char* end, log_line& line,
                          bool count_fields = false);
    // One line without its line end.
    log_line read(const char* begin, const char* end, bool count_fields = false);

private:
    struct field {
        const char* begin = nullptr;
        const char* end = nullptr;
    };

    int ser1_field_;
    int ser2_field_;
    int last_needed_;
    // Dates repeat from row to row: the last date text and its day count are kept, so each
    // distinct date is converted once.
    char last_date_[32] = {};
    int last_date_size_ = -1;
    int last_date_days_ = 0;
    bool last_date_ok_ = false;

    bool date_days(const char* begin, const char* end, int& days);
    const char* scan(const char* begin, const char* end, bool line_ends_at_end, bool count_fields,
                     log_line& line);
    void evaluate(const field& record, bool numbered, const field& date, const field& time,
                  const field& ser1, const field& ser2, int count, log_line& line);
};

// A value field read as far as it forms a number (leading blanks, sign, digits, a decimal point,
// an exponent). A field with no number in it, or one that reads as nan or inf (a value the
// recorder could not get, or one beyond a double), is no value: NaN, a gap in its series.
double read_value_field(const char* begin, const char* end);

// True when the field, after leading blanks, is wholly a number.
bool is_number_field(const char* begin, const char* end);
