#pragma once

#include "viewer_model.h"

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

// The chart viewer's window: a chart of up to two log columns against time that follows the log
// file while the recorder appends to it. A 250 ms timer polls the recorder's configuration, its
// variable list and the log file; menus and keys choose what is shown. The mouse over the chart
// reads out the nearest record; "Image" saves or copies the chart.
class TForm1 : public QMainWindow, public viewer_model {
    Q_OBJECT
public:
    // arguments: the command line without the program; only the first ("p=" + chart) counts.
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- visual components ----
    QCustomPlot* Chart1;
    fast_line_series* Series1; // left value axis
    fast_line_series* Series2; // right value axis
    QMenu* Series1menu;
    QMenu* Series2menu;
    QMenu* PointsMenu; // "Timespan"
    QMenu* YScale;
    QAction* In1;
    QAction* Out1;
    QAction* Rescale1;
    QAction* live_menu;
    QMenu* Colours;
    QAction* Background1;
    QAction* Series11;
    QAction* Series12;
    QMenu* ImageMenu; // "Image", after the chart's own menus
    QAction* save_image_action;
    QAction* copy_image_action;
    QTimer* Timer1;
    // "Choose a column in Series1 or Series2" while neither series is shown.
    QCPItemText* hint;

    // ---- start-up and exit ----
    void init_basic(const QStringList& arguments);
    // 0 "Chart of data", 1 "Reading data - please wait", 2 "Chart of " + the log file name.
    void set_title_status(int status);
    // True while this copy holds the chart's lock (a second copy of a chart runs without it).
    bool holds_lock() const;

    // ---- following the files ----
    void poll_files();
    void gen_data();
    // The log rows that came since the last read, onto the chart (after a change of the log).
    void load_log_changes();
    void replot_data(bool reset);
    void set_islive(bool on);

    // ---- view ranges and menus ----
    void update_view();
    void set_x_range(double span_days);
    void set_x_range_by_view();
    void update_axis(bool series_part, bool span_part);
    void update_colors();
    void update_menu(bool series_part, bool span_part, bool check_part);
    // The keys of the chart; false for any other key.
    bool FormKeyPress(QChar key);

    void Series1menuClick(int item);
    void Series2menuClick(int item);
    void PointsMenuClick(int item);
    void In1Click();
    void Out1Click();
    void Rescale1Click();
    void live_menuClick();
    void Background1Click();
    void Series11Click();
    void Series12Click();
    void Chart1Zoom();
    void Chart1Scroll();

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

    // The menu items, in menu order, for the check marks.
    std::array<QAction*, 101> series1_items{};
    std::array<QAction*, 101> series2_items{};
    std::array<QAction*, 10> timespan_items{};

Q_SIGNALS:
    // The recorder asked this viewer to come to the front, and it did.
    void raised_on_request();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QLockFile> stream; // the chart's lock, held for the whole run
    raise_listener* raise_listener_ = nullptr;
    // Above 0 while the program itself sets axis ranges: any other change is the user's zoom
    // or scroll with the mouse.
    int own_range_change_ = 0;
    bool last_gesture_was_wheel_ = false;
    std::unique_ptr<chart_readout> readout_;
    QMenu* context_menu_ = nullptr;
    QString image_path_; // the latest image saved, offered again
    QSharedPointer<day_axis_ticker> time_ticker_;

    void build_chart();
    void build_menus();
    void build_image_commands();
    void update_hint();
    // The chart drawn as the user sees it, without the read-out and the hint.
    template <class Draw> auto without_overlays(Draw draw);
    void start_new_log_file();
    void series_menu_click(int series, int item);
    void set_range(QCPAxis* axis, double lower, double upper);
    void show_recent_hours();
    void zoom_value_axes(double factor);
    void choose_colour(int which);
    void user_changed_range();
    void restore_and_raise();
};
