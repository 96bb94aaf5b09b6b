#pragma once

// Reads the points of the recorder's log rows:
//   Record,Date,Time,Level,Temp,            (a header: first field not a number, skipped)
//   0,12 Dec 2023, 10:20:30,1.500000,-0.250000
// Only the fields the two series need are looked at, straight from the file's bytes. Fields are
// cut at commas, at most 257 times; the rest of the row after the last cut, cut to its first 99
// characters, is one more field.
class log_row_reader {
public:
    // Field indexes from 0: series 1 and series 2 (a column number minus 1, not below 0).
    log_row_reader(int ser1_field, int ser2_field);

    // The row starting at begin, in a buffer that ends at end. Returns the '\n' that ends the
    // row, or nullptr when the buffer holds no complete row. point tells whether the row gives
    // one: not when it has fewer than 4 fields, a first field that is not wholly a number, no
    // series 1 field, or a date and time that cannot be read (or lie on or before 31 Dec 1899).
    // A missing series 2 field gives 0. A '\r' before the '\n' is no part of the row.
    const char* read_row(const char* begin, const char* end, bool& point, double& t, double& y1,
                         double& y2);
    // One row without its line end.
    bool read(const char* begin, const char* end, double& t, double& y1, double& y2);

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
    const char* scan(const char* begin, const char* end, bool row_ends_at_end, bool& point,
                     double& t, double& y1, double& y2);
    bool evaluate(const field& record, const field& date, const field& time, const field& ser1,
                  const field& ser2, int count, double& t, double& y1, double& y2);
};

// A value field read as far as it forms a number (leading blanks, sign, digits, a decimal point,
// an exponent); 0 when it holds none. A field that reads as nan or inf (a value the recorder could
// not get, or one beyond a double) is no value: NaN, a gap in its series.
double read_value_field(const char* begin, const char* end);

// True when the field, after leading blanks, is wholly a number.
bool is_number_field(const char* begin, const char* end);
