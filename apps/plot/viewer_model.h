#pragma once

#include "file_history.h"
#include "log_identity.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

class QTextStream;

// A growable array of doubles; the point store keeps three of them in parallel.
using datavals_ty = std::vector<double>;

// Everything the chart viewer knows apart from its window: the points read from the log file, the
// chosen columns, span and colours, the names and units of the columns, and where each watched
// file stood at the latest polls. The window (TForm1) puts the chart and the menus on top.
//
// The operations live in files by subject: point_store.cpp, plot_settings.cpp,
// config_readers.cpp, log_loading.cpp.
class viewer_model {
public:
    // Follow mode.
    enum { livestat_unset = 0, livestat_not_live = 100, livestat_live = 101 };
    // Indexes of ser_color.
    enum { colour_series1 = 0, colour_series2 = 1, colour_background = 2 };
    static constexpr int name_count = 501;

    int f_livestat = livestat_unset;
    // The point store: time as a day number, series 1 and series 2 values.
    datavals_ty xxv;
    datavals_ty yyv;
    datavals_ty yyv2;
    int Nvals = 0;  // stored points
    int dynlen = 0; // allocated length of each array
    // Log columns of the two series, numbered from 1 (1 = column A).
    int ser1_col = 0;
    int ser2_col = 0;
    int view_xrange = 0; // minutes
    bool ser_visible[2] = {false, false};
    // Series 1, series 2, background; each 0x00BBGGRR. Without a settings file the chart starts
    // blue and red on white: black curves on a black chart would show nothing at all.
    int ser_color[3] = {0xFF0000, 0x0000FF, 0xFFFFFF};
    // Where the next read of the log file starts. 64 bits: a log kept for years passes 2 GB.
    qint64 fp_pos = 0;
    QString log_filename;       // full path
    QString log_filename_short; // as the configuration names it
    // The recorder's "Record times in UTC" (RecordUTC in config.xml): the log's times are UTC.
    bool record_utc = false;
    file_times log_filetimes{};
    QString cfg_paramstr;
    int cfg_plotindex = 0;
    std::array<QString, name_count> cfg_name;
    std::array<QString, name_count> cfg_units;
    int cur_cell = 0;
    file_times cfg_filetimes{};
    file_times varlist_filetimes{};
    int initial_state = 0; // 1 once the log file has been loaded
    QString lockfile;
    // The log file being followed, as it was at the latest read: another file under its name is
    // read from its start.
    log_identity followed_log;

    // ---- point store ----
    // Appends one point; the arrays grow by 1000 places when fewer than 5 are free.
    void add_data2(double x, double y1, double y2);
    // Field index from 0 of series 1 or 2: the column number minus 1, not below 0.
    int zero_index_col(int series) const;
    // (k0, k1): the first point later than tmin (0 when none) to the first point from k0 on
    // later than tmax (the last point when none), so the range includes the first point beyond
    // the right edge.
    std::pair<int, int> get_x_indexes(double tmin, double tmax) const;
    // Smallest and largest value of series 1 or 2 at k0..k1; both the value at k0 when k1 < k0.
    // Gaps (NaN) are left out; both NaN when there are only gaps.
    std::pair<double, double> get_y_minmax(int series, int k0, int k1) const;
    bool get_islive() const { return f_livestat == livestat_live; }

    // ---- start-up ----
    // The start-up values: no points, series on column C and hidden, a span of 300 minutes.
    void init_defaults();
    // Chart number from the first argument, "p=" followed by the number. Anything else gives
    // chart 0.
    void take_arguments(const QStringList& arguments);

    // ---- settings file (plotcfg<n>) ----
    // All six settings against one line: read from it, or written as six lines to writer.
    // False when a value on the line is not an integer.
    bool plotcfg_process(const QString& line, QTextStream* writer);
    void plotcfg_rw(bool write);

    // ---- the recorder's files ----
    void read_config();
    void xml_parse_varlist();
    void xml_parse_line(const QString& line);

    // ---- log file ----
    // restarted: another file had taken the log's name (see followed_log) or the file had become
    // shorter than fp_pos; the old points were dropped and the file was read from its start.
    enum class read_outcome { read, restarted, nothing_to_read, failed };
    // Reads the complete rows after fp_pos into the point store (at most 1 000 001 lines) and
    // moves fp_pos past them. A half-written last row stays for the next read. A file that is not
    // the one read before, or is now shorter than fp_pos, has been replaced: the old points are
    // dropped and it is read from the start.
    read_outcome read_log_rows(QString* error = nullptr);
    // Room for this many more points, so that a long read does not move the arrays again and
    // again.
    void reserve_points(qint64 more);
    // Forgets the points and starts the log file from its beginning.
    void drop_points();
};
