#pragma once

#include "chart_model.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSharedPointer>

#include <array>
#include <memory>

class QAction;
class QCPAxis;
class QCPItemText;
class QCustomPlot;
class QLockFile;
class QMenu;
class QTimer;
class chart_readout;
class day_axis_ticker;
class fast_line_series;
class raise_listener;

// The chart viewer's window: shows its chart_model, a chart of up to two log columns against
// time that follows the log file while the recorder appends to it. At start-up it reads the
// recorder's configuration, its variable list and the log file at once; then a 250 ms timer
// polls them. A log is read in bounded shares of bytes, one per turn of the event loop, so the
// window stays responsive while a big log is read. Menus and keys choose what is shown. The mouse
// over the chart reads out the nearest record; "Image" saves or copies the chart.
//
// The operations live in files by subject: chart_window.cpp (building, menus, commands, view
// ranges), chart_window_reading.cpp (following the files), chart_window_readout.cpp (read-out
// and images).
class chart_window : public QMainWindow {
    Q_OBJECT
public:
    // Before the QApplication is made. The chart is painted without OpenGL: on X, Qt would
    // otherwise load the GL driver (with Mesa's software one, LLVM), some 50 MB and half a
    // second of start-up for nothing.
    static void prepare_platform();

    // arguments: the command line without the program; only the first ("p=" + chart) counts.
    explicit chart_window(const QStringList& arguments, QWidget* parent = nullptr);
    ~chart_window() override;

    chart_model& model() { return model_; }
    const chart_model& model() const { return model_; }

    // ---- what the window is made of ----
    QCustomPlot* chart;
    fast_line_series* series1; // left value axis
    fast_line_series* series2; // right value axis
    QMenu* series1_menu;
    QMenu* series2_menu;
    QMenu* timespan_menu;
    QMenu* y_scale_menu;
    QAction* zoom_in_action;
    QAction* zoom_out_action;
    QAction* rescale_action;
    QAction* live_action;
    QMenu* colours_menu;
    QAction* background_colour_action;
    QAction* series1_colour_action;
    QAction* series2_colour_action;
    QMenu* image_menu; // "Image", after the chart's own menus
    QAction* save_image_action;
    QAction* copy_image_action;
    QTimer* poll_timer;
    // "Choose a column in Series1 or Series2" while neither series is shown.
    QCPItemText* hint;
    // In the plot area: how far a long read has come, or why the chart is empty.
    QCPItemText* note;
    // How many bytes of the log one turn of the event loop reads, and after how long a read
    // shows its progress.
    qint64 read_share_bytes = 16 << 20;
    int progress_after_ms = 1000;

    // ---- start-up and exit ----
    enum class title { waiting, reading, showing };
    // "Chart of data", "Reading data - please wait", "Chart of " + the log file name.
    void set_title(title status);
    // True while this copy holds the chart's lock (a second copy of a chart runs without it).
    bool holds_lock() const;
    QString lock_path() const { return lock_path_; }

    // ---- following the files ----
    void poll_files();
    // What happens once a read of the log has come to the file's end: nothing but showing the
    // new points, or following (the first read makes the view live; later ones move a live view
    // to the newest point).
    enum class after_read { show, follow };
    // Reads the log rows that came since the last read into the model: the first share of bytes
    // at once, the rest in later turns of the event loop (a small log is read before this
    // returns). During a read another one only joins it.
    void read_log(after_read then = after_read::show);
    bool reading() const { return reading_; }
    // The log rows that came since the last read, onto the chart (after a change of the log).
    void load_log_changes();
    // The model's points onto the chart; reset: the series start again from the first point.
    void show_points(bool reset);
    void set_live(bool on);

    // ---- view ranges and menus ----
    // Fits the value axes to the values in the time range shown.
    void fit_value_axes();
    // The time axis at this span around its centre.
    void set_time_span(double span_days);
    // The time axis at the model's span: ending at the newest point when live, else around its
    // centre.
    void place_time_range();
    void update_axis_titles(bool series_part, bool span_part);
    // The plot area's note: the progress of a long read, else why the chart is empty.
    void update_note();
    void apply_colours();
    void rebuild_menus(bool series_part, bool span_part, bool check_part);
    // The keys of the chart; false for any other key.
    bool key_command(QChar key);

    // Item 0 hides the series, item i shows column i.
    void choose_series1(int item);
    void choose_series2(int item);
    void choose_timespan(int item);
    void zoom_in();
    void zoom_out();
    void rescale();
    void go_live();
    void choose_background_colour();
    void choose_series1_colour();
    void choose_series2_colour();

    // ---- read-out and images ----
    // The read-out of the record nearest to the mouse at pos (in the chart); hidden where there
    // is none.
    void show_readout(const QPoint& pos);
    const chart_readout& readout() const { return *readout_; }
    // Ctrl+S: asks for the file and size, then saves. Ctrl+C: the chart onto the clipboard.
    void save_image();
    void copy_image();
    // Saves the chart at size; false, with a console line, when the file cannot be written.
    bool save_image_to(QString path, const QSize& size);
    // The chart's context menu: the image commands.
    QMenu* context_menu() const { return context_menu_; }

    // The menu items, in menu order, for the check marks: "Hide", then the log's columns.
    std::vector<QAction*> series1_items;
    std::vector<QAction*> series2_items;
    std::array<QAction*, 10> timespan_items{};

Q_SIGNALS:
    // The recorder asked this viewer to come to the front, and it did.
    void raised_on_request();
    // A read of the log file has come to the file's end and its points are on the chart.
    void log_read();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    chart_model model_;
    QString lock_path_;
    std::unique_ptr<QLockFile> lock_; // the chart's lock, held for the whole run
    raise_listener* raise_listener_ = nullptr;
    // Above 0 while the program itself sets axis ranges: any other change is the user's zoom
    // or scroll with the mouse.
    int own_range_change_ = 0;
    std::unique_ptr<chart_readout> readout_;
    QMenu* context_menu_ = nullptr;
    QString image_path_; // the latest image saved, offered again
    QSharedPointer<day_axis_ticker> time_ticker_;
    bool reading_ = false;
    after_read then_ = after_read::show;
    QElapsedTimer read_clock_;
    int read_shares_ = 0;
    qint64 progress_shown_at_ = 0; // ms into the read

    void start_up(const QStringList& arguments);
    void build_chart();
    void build_menus();
    void build_image_commands();
    void update_hint();
    // The chart drawn as the user sees it, without the read-out and the hint.
    template <class Draw> auto without_overlays(Draw draw);
    void start_new_log_file();
    void read_next_share();
    void finish_read();
    void read_recorder_files_now();
    void fill_series_menu(int series, int columns);
    void place_notes();
    void choose_series(int series, int item);
    void set_range(QCPAxis* axis, double lower, double upper);
    void show_recent_hours();
    void zoom_value_axes(double factor);
    void choose_colour(int which);
    void user_changed_range();
    void restore_and_raise();
};
