#pragma once

#include "file_history.h"
#include "log_identity.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <limits>
#include <utility>
#include <vector>

class QTextStream;

// One array of the point store: times, or the values of one series.
using point_values = std::vector<double>;

// Everything the chart viewer knows apart from its window: the points read from the log file, the
// chosen columns, span and colours, the names and units of the columns, and where each watched
// file stood at the latest polls. No widgets: chart_window shows it.
//
// The operations live in files by subject: point_store.cpp, chart_settings.cpp,
// config_readers.cpp, log_loading.cpp.
class chart_model {
public:
    // Whether the view follows the newest point. Unset until the log has been loaded once.
    enum class follow_mode { unset, not_live, live };
    // Indexes of colour.
    enum { colour_series1 = 0, colour_series2 = 1, colour_background = 2 };
    static constexpr int name_count = 501;

    follow_mode follow = follow_mode::unset;
    // The point store: the time of each point as a day number, and the values of series 1 and
    // series 2 (values[0], values[1]).
    point_values times;
    std::array<point_values, 2> values;
    int point_count = 0;
    int allocated = 0; // places of each array, grown 1000 at a time
    // Where each run of points in time order begins: one run unless the log's clock went back
    // (a clock change, logs of two loggers appended). The first run begins at 0.
    std::vector<int> run_starts;
    // Points of each series that have a value (not a gap).
    std::array<qint64, 2> value_count{0, 0};
    // Log columns of the two series, numbered from 1 (1 = column A).
    std::array<int, 2> column{0, 0};
    std::array<bool, 2> visible{false, false};
    int span_minutes = 0; // the time span of the view
    // Series 1, series 2, background; each 0x00BBGGRR. Without a settings file the chart starts
    // blue and red on white: black curves on a black chart would show nothing at all.
    std::array<int, 3> colour{0xFF0000, 0x0000FF, 0xFFFFFF};
    // Where the next read of the log file starts. 64 bits: a log kept for years passes 2 GB.
    qint64 read_position = 0;
    QString log_path; // full path
    QString log_name; // as the configuration names it
    // The recorder's "Record times in UTC" (RecordUTC in config.xml): the log's times are UTC.
    bool record_utc = false;
    QString argument; // the first command-line argument
    int chart_number = 0;
    std::array<QString, name_count> column_names;
    std::array<QString, name_count> column_units;
    int varlist_column = 0;  // column of the variable-list line read last
    int varlist_columns = 0; // the last column the variable list names
    file_times config_times{};
    file_times varlist_times{};
    bool loaded = false; // the log file has been loaded once
    // The log file being followed, as it was at the latest read: another file under its name is
    // read from its start.
    log_identity followed_log;
    // The log file's size and last-write time when it was read last: a change is read at once.
    qint64 seen_log_size = -1;
    QDateTime seen_log_modified;
    // What the reads of the log file found in it.
    enum class log_text { unknown, readable, utf16, binary };
    struct log_contents {
        log_text text = log_text::unknown;
        qint64 records = 0;
        qint64 other_lines = 0; // lines that are neither records nor headers nor blank
        int columns = 0;        // fields of the widest line counted, a header's last one not
    } contents;
    // The latest read stopped at the end of its share of bytes, before the end of the file.
    bool more_to_read = false;
    // A line too long for any log is being skipped up to its end.
    bool skipping_line = false;

    // ---- point store ----
    // Appends one point; the arrays grow by 1000 places when fewer than 5 are free.
    void add_point(double time, double value1, double value2);
    // Field index from 0 of series 0 or 1: the column number minus 1, not below 0; 0 for any
    // other series.
    int field_index(int series) const;
    // (k0, k1): the first point later than tmin (0 when none) to the first point from k0 on
    // later than tmax (the last point when none), so the range includes the first point beyond
    // the right edge.
    std::pair<int, int> index_range(double tmin, double tmax) const;
    // Smallest and largest value of series 0 or 1 at k0..k1; both the value at k0 when k1 < k0.
    // Gaps (NaN) are left out; both NaN when there are only gaps.
    std::pair<double, double> value_range(int series, int k0, int k1) const;
    // Smallest and largest value of series 0 or 1 in the time range tmin..tmax, with the first
    // point beyond its right edge: index_range and value_range over each run in time order. A
    // view before or after all points takes them all. Both NaN when there are only gaps.
    std::pair<double, double> values_in_view(int series, double tmin, double tmax) const;
    // The end of run r (the start of the next, or point_count).
    int run_end(size_t r) const;
    // Forgets the points (the file position stays).
    void clear_points();
    bool is_live() const { return follow == follow_mode::live; }

    // ---- start-up ----
    // The start-up values: no points, series on column C and hidden, a span of 300 minutes.
    void init_defaults();
    // Chart number from the first argument, "p=" followed by the number. Anything else gives
    // chart 0.
    void take_arguments(const QStringList& arguments);

    // ---- settings file (plotcfg<n>) ----
    // All six settings against one line: read from it, or written as six lines to writer.
    // False when a value on the line is not an integer.
    bool settings_line(const QString& line, QTextStream* writer);
    // Reads the settings file. A setting out of range is replaced by its start-up value or the
    // nearest one allowed, a file that is no text is ignored whole; each with a line of the
    // returned list, for the console.
    QStringList read_settings();
    void write_settings();

    // The columns the Series menus offer: as many as the log holds (as the variable list names
    // when no log has been read, 100 when there is neither), and the chosen ones.
    int menu_column_count() const;
    // Why the chart shows no curve, as its plot area says it; empty when there is a curve (or no
    // series is chosen). One line a cause.
    QString empty_reason() const;

    // ---- the recorder's files ----
    void read_config();
    void read_varlist();
    void read_varlist_line(const QString& line);

    // ---- log file ----
    // restarted: another file had taken the log's name (see followed_log) or the file had become
    // shorter than read_position; the old points were dropped and the file was read from its
    // start.
    enum class read_outcome { read, restarted, nothing_to_read, failed };
    // Reads the complete rows after read_position into the point store and moves read_position
    // past them, reading up to max_bytes (more_to_read tells whether the file goes on). A
    // half-written last row stays for the next read. A file that is not the one read before, or
    // is now shorter than read_position, has been replaced: the old points are dropped and it is
    // read from the start. A file that is no text (UTF-16, binary) is not read.
    read_outcome read_log_rows(QString* error = nullptr,
                               qint64 max_bytes = std::numeric_limits<qint64>::max());
    // The log file is there and differs from what the latest read saw.
    bool log_changed() const;
    // How much of the log file has been read, 0 to 100.
    int read_percent() const;
    // Room for this many more points, so that a long read does not move the arrays again and
    // again.
    void reserve_points(qint64 more);
    // Forgets the points and what was found in the log, and starts it from its beginning.
    void drop_points();

private:
    // The six settings of the file, in its order.
    std::array<int*, 6> settings_fields();
};
