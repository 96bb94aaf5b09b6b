#pragma once

#include "viewer_model.h"

#include <QMainWindow>

#include <array>
#include <memory>

class QAction;
class QCPAxis;
class QCPGraph;
class QCustomPlot;
class QLockFile;
class QMenu;
class QTimer;
class raise_listener;

// The chart viewer's window: a chart of up to two log columns against time that follows the log
// file while the recorder appends to it. A 250 ms timer polls the recorder's configuration, its
// variable list and the log file; menus and keys choose what is shown.
class TForm1 : public QMainWindow, public viewer_model {
    Q_OBJECT
public:
    // arguments: the command line without the program; only the first ("p=" + chart) counts.
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- visual components ----
    QCustomPlot* Chart1;
    QCPGraph* Series1; // left value axis
    QCPGraph* Series2; // right value axis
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
    QTimer* Timer1;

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

    void build_chart();
    void build_menus();
    void start_new_log_file();
    void series_menu_click(int series, int item);
    void set_range(QCPAxis* axis, double lower, double upper);
    void zoom_value_axes(double factor);
    void choose_colour(int which);
    void user_changed_range();
    void restore_and_raise();
};
