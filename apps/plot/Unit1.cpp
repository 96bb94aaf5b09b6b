#include "Unit1.h"

#include "chart_colours.h"
#include "chart_readout.h"
#include "day_axis_ticker.h"
#include "day_number.h"
#include "fast_line_series.h"
#include "raise_listener.h"
#include "view_ranges.h"
#include "viewer_files.h"
#include "xml_text.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QLockFile>
#include <QMenuBar>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int poll_interval_ms = 250;
constexpr double minutes_per_day = 1440;

QColor colour_of(int bgr) {
    return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

int bgr_of(const QColor& colour) {
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void paint_axis(QCPAxis* axis, const QColor& colour, const QColor& background) {
    axis->setBasePen(QPen(colour));
    axis->setTickPen(QPen(colour));
    axis->setSubTickPen(QPen(colour));
    axis->setTickLabelColor(colour);
    axis->setLabelColor(colour);
    QPen grid(grid_colour(background), 0, Qt::DotLine);
    axis->grid()->setPen(grid);
    axis->grid()->setZeroLinePen(grid);
}

// Names come from the variable list as they stand; a "&" must show, not mark a shortcut.
QString menu_text(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent) {
    build_chart();
    build_menus();
    build_image_commands();
    Timer1 = new QTimer(this);
    Timer1->setInterval(poll_interval_ms);
    connect(Timer1, &QTimer::timeout, this, &TForm1::poll_files);
    init_basic(arguments);
    Timer1->start();
    resize(624, 441 + menuBar()->sizeHint().height());
}

TForm1::~TForm1() {
    Timer1->stop();
    // Settings first: a viewer started for this chart as soon as the lock is free reads them.
    plotcfg_rw(true);
    stream.reset(); // unlocking deletes the lock file
}

void TForm1::build_chart() {
    Chart1 = new QCustomPlot(this);
    setCentralWidget(Chart1);
    Chart1->legend->setVisible(false);
    // Lines are drawn without antialiasing: a million points must not make the chart slow.
    Chart1->setNotAntialiasedElements(QCP::aePlottables);
    Chart1->setNoAntialiasingOnDrag(true);
    // The series draw straight from the point store: the chart keeps no copy of the points.
    Series1 = new fast_line_series(Chart1->xAxis, Chart1->yAxis);
    Series2 = new fast_line_series(Chart1->xAxis, Chart1->yAxis2);
    Series1->set_store(&xxv, &yyv);
    Series2->set_store(&xxv, &yyv2);
    for (fast_line_series* series : {Series1, Series2})
        series->setAntialiased(false);
    time_ticker_ = QSharedPointer<day_axis_ticker>::create(Chart1->xAxis);
    Chart1->xAxis->setTicker(time_ticker_);
    Chart1->yAxis2->setTickLabels(true);
    // The time labels are chosen for the axis's width, which is known only once the chart is
    // laid out: when it has changed since, the chart is drawn again with labels that fit.
    connect(Chart1, &QCustomPlot::afterLayout, this, [this] {
        if (time_ticker_->laid_out_width() != Chart1->axisRect()->width())
            Chart1->replot(QCustomPlot::rpQueuedReplot);
    });

    Chart1->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QCPAxisRect* rect = Chart1->axisRect();
    const QList<QCPAxis*> value_axes{Chart1->yAxis, Chart1->yAxis2};
    rect->setRangeDragAxes({Chart1->xAxis}, value_axes);
    rect->setRangeZoomAxes({Chart1->xAxis}, value_axes);
    for (QCPAxis* axis : {Chart1->xAxis, Chart1->yAxis, Chart1->yAxis2})
        connect(axis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
                &TForm1::user_changed_range);
    Chart1->installEventFilter(this);

    // The read-out and the hint on a layer of their own.
    Chart1->addLayer(QLatin1String(readout_layer), Chart1->layer(QStringLiteral("overlay")),
                     QCustomPlot::limBelow);
    Chart1->layer(QLatin1String(readout_layer))->setMode(QCPLayer::lmBuffered);
    Chart1->setCurrentLayer(QLatin1String(readout_layer));
    Chart1->setMouseTracking(true);
    connect(Chart1, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { show_readout(event->pos()); });
    readout_ = std::make_unique<chart_readout>(Chart1);
    hint = new QCPItemText(Chart1);
    hint->position->setType(QCPItemPosition::ptAxisRectRatio);
    hint->position->setCoords(0.5, 0.5);
    hint->setText(QStringLiteral("Choose a column in Series1 or Series2"));
    hint->setSelectable(false);
    QFont font = hint->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    hint->setFont(font);
    Chart1->setCurrentLayer(QStringLiteral("main"));

    show_recent_hours();
}

// Until the log is loaded the empty chart shows the last 300 minutes of the clock.
void TForm1::show_recent_hours() {
    const double now = day_number_now(record_utc);
    set_range(Chart1->xAxis, now - 300 / minutes_per_day, now);
}

void TForm1::build_menus() {
    QMenuBar* bar = menuBar();
    Series1menu = bar->addMenu(QStringLiteral("Series1"));
    Series2menu = bar->addMenu(QStringLiteral("Series2"));
    PointsMenu = bar->addMenu(QStringLiteral("Timespan"));
    YScale = bar->addMenu(QStringLiteral("Y Scale"));
    In1 = YScale->addAction(QStringLiteral("In (+)"), this, &TForm1::In1Click);
    Out1 = YScale->addAction(QStringLiteral("Out (-)"), this, &TForm1::Out1Click);
    Rescale1 = YScale->addAction(QStringLiteral("Rescale (*)"), this, &TForm1::Rescale1Click);
    live_menu = bar->addAction(QStringLiteral("Live"));
    connect(live_menu, &QAction::triggered, this, &TForm1::live_menuClick);
    Colours = bar->addMenu(QStringLiteral("Colours"));
    Background1 = Colours->addAction(QStringLiteral("Background"), this, &TForm1::Background1Click);
    Series11 = Colours->addAction(QStringLiteral("Series1"), this, &TForm1::Series11Click);
    Series12 = Colours->addAction(QStringLiteral("Series2"), this, &TForm1::Series12Click);
}

void TForm1::init_basic(const QStringList& arguments) {
    init_defaults();
    take_arguments(arguments);

    lockfile = LOCKFILE_BASE() + QString::number(cfg_plotindex);
    stream = std::make_unique<QLockFile>(lockfile);
    // Only a dead holder makes the lock stale: a viewer that has run for hours still holds it.
    stream->setStaleLockTime(0);
    if (stream->tryLock(0)) {
        raise_listener_ = new raise_listener(this);
        connect(raise_listener_, &raise_listener::raise_requested, this,
                &TForm1::restore_and_raise);
        if (!raise_listener_->listen(cfg_plotindex))
            std::fprintf(stderr, "Chart %d: the recorder will not be able to raise this window\n",
                         cfg_plotindex);
    } else {
        stream.reset(); // another copy shows this chart; this one runs without the lock
    }

    plotcfg_rw(false);
    initial_state = 0;
    update_colors();
    set_title_status(0);
    // The menus are usable before (and without) a variable list; reading one renames the items.
    update_menu(true, true, true);
    update_axis(true, true);
}

void TForm1::update_hint() {
    hint->setVisible(!ser_visible[0] && !ser_visible[1]);
}

bool TForm1::holds_lock() const {
    return stream != nullptr;
}

void TForm1::set_title_status(int status) {
    switch (status) {
    case 1:
        setWindowTitle(QStringLiteral("Reading data - please wait"));
        break;
    case 2:
        setWindowTitle(QStringLiteral("Chart of ") + log_filename_short);
        break;
    default:
        setWindowTitle(QStringLiteral("Chart of data"));
        break;
    }
}

// ---- following the files ----

void TForm1::poll_files() {
    if (check_filedate(cfg_filename(), cfg_filetimes)) {
        const QString previous = log_filename;
        const bool was_utc = record_utc;
        read_config();
        if (!previous.isEmpty() && log_filename != previous)
            start_new_log_file();
        if (record_utc != was_utc) {
            if (initial_state == 0) // the empty chart shows the last hours of the log's clock
                show_recent_hours();
            update_axis(false, true);
        }
    }
    if (check_filedate(varlist_filename(), varlist_filetimes)) {
        xml_parse_varlist();
        update_menu(true, true, true);
        update_axis(true, true);
        replot_data(true);
    }
    if (check_filedate(log_filename, log_filetimes))
        load_log_changes();
}

// A new log file is a new chart: its rows are read from the start, the old file's points are
// dropped, and the view follows it as after start-up.
void TForm1::start_new_log_file() {
    drop_points();
    log_filetimes = file_times{};
    initial_state = 0;
    replot_data(true);
    set_title_status(0);
}

void TForm1::load_log_changes() {
    // The time range is placed before the value axes are fitted, so that they fit what is shown.
    if (initial_state == 0) {
        gen_data();
        replot_data(true);
        set_islive(true);
        set_x_range_by_view();
        update_view();
        initial_state = 1;
        return;
    }
    gen_data();
    replot_data(false);
    if (get_islive()) {
        set_x_range_by_view();
        update_view();
    }
}

void TForm1::gen_data() {
    set_title_status(1);
    QString error;
    const read_outcome outcome = read_log_rows(&error);
    if (outcome == read_outcome::failed)
        std::fprintf(stderr, "Can not read %s: %s\n", qPrintable(log_filename), qPrintable(error));
    if (outcome == read_outcome::restarted)
        replot_data(true); // the chart drops the replaced file's points too
    set_title_status(2);
}

void TForm1::replot_data(bool reset) {
    fast_line_series* series[2] = {Series1, Series2};
    for (int s = 0; s < 2; ++s) {
        // A series holding more points than the store (the file was replaced) starts again.
        if (reset || series[s]->dataCount() > Nvals)
            series[s]->clear();
        // The series draws the store's points; only how many it shows moves on.
        if (ser_visible[s])
            series[s]->set_count(Nvals);
    }
    if (reset)
        readout_->hide();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TForm1::set_islive(bool on) {
    const int state = on ? livestat_live : livestat_not_live;
    if (state != f_livestat) {
        f_livestat = state;
        live_menu->setText(on ? QStringLiteral("Live") : QStringLiteral("Not Live"));
    }
    update_axis(false, true);
}

// ---- view ranges ----

void TForm1::set_range(QCPAxis* axis, double lower, double upper) {
    ++own_range_change_;
    axis->setRange(lower, upper);
    --own_range_change_;
}

void TForm1::update_view() {
    // With no points there is nothing to fit: the value axes stay as they are.
    if (Nvals == 0)
        return;
    const QCPRange time = Chart1->xAxis->range();
    const auto [k0, k1] = get_x_indexes(time.lower, time.upper);
    QCPAxis* axes[2] = {Chart1->yAxis, Chart1->yAxis2};
    for (int s = 0; s < 2; ++s) {
        const auto [min, max] = get_y_minmax(s + 1, k0, k1);
        if (std::isnan(min))
            continue; // only gaps in view: the axis stays as it is
        const auto [lower, span] = get_delta(min, max);
        set_range(axes[s], lower, lower + span);
    }
    // The right axis is fitted like the left one; it is not scrolled further on its own.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TForm1::set_x_range(double span_days) {
    const double centre = Chart1->xAxis->range().center();
    set_range(Chart1->xAxis, centre - span_days / 2, centre + span_days / 2);
    update_axis(false, true);
}

void TForm1::set_x_range_by_view() {
    const double width = view_xrange / minutes_per_day;
    const QCPRange now = Chart1->xAxis->range();
    if (get_islive()) {
        // With no points yet the right edge stays where it is rather than jump to 1899.
        const double last = Nvals > 0 ? xxv[size_t(Nvals - 1)] : now.upper;
        set_range(Chart1->xAxis, last - width, last);
    } else {
        set_range(Chart1->xAxis, now.center() - width / 2, now.center() + width / 2);
    }
    update_axis(false, true);
}

void TForm1::update_axis(bool series_part, bool span_part) {
    if (series_part) {
        const auto title = [this](int col) {
            if (col < 0 || col >= name_count)
                return QStringLiteral(" ");
            return cfg_name[size_t(col)] + QLatin1Char(' ') + cfg_units[size_t(col)];
        };
        Chart1->yAxis->setVisible(ser_visible[0]);
        Chart1->yAxis->setLabel(title(ser1_col));
        Chart1->yAxis2->setVisible(ser_visible[1]);
        Chart1->yAxis2->setLabel(title(ser2_col));
        update_hint();
    }
    // The times are the log's own, local or UTC as the recorder writes them: the axis says which.
    if (span_part)
        Chart1->xAxis->setLabel(QStringLiteral("<- Span ") +
                                xrange_to_text(Chart1->xAxis->range().size()) +
                                QStringLiteral(" ->     ") + time_zone_text(record_utc));
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TForm1::update_colors() {
    const QColor background = colour_of(ser_color[colour_background]);
    Chart1->setBackground(QBrush(background));
    const QColor first = colour_of(ser_color[colour_series1]);
    const QColor second = colour_of(ser_color[colour_series2]);
    Series1->setPen(QPen(first));
    Series2->setPen(QPen(second));
    // Each value axis in its series' colour, darkened or lightened where the background would
    // swallow it; the time axis in black or white, whichever stands out.
    paint_axis(Chart1->yAxis, readable_on(first, background), background);
    paint_axis(Chart1->yAxis2, readable_on(second, background), background);
    paint_axis(Chart1->xAxis, contrasting_text(background), background);
    hint->setColor(contrasting_text(background));
    readout_->set_background(background);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TForm1::update_menu(bool series_part, bool span_part, bool check_part) {
    if (series_part) {
        QMenu* menus[2] = {Series1menu, Series2menu};
        std::array<QAction*, 101>* items[2] = {&series1_items, &series2_items};
        for (int s = 0; s < 2; ++s) {
            menus[s]->clear();
            for (int i = 0; i <= 100; ++i) {
                const QString text = i == 0 ? QStringLiteral("Hide")
                                            : QStringLiteral("Col ") + menu_col_letters(i) +
                                                  QLatin1Char(' ') + cfg_name[size_t(i)] +
                                                  QLatin1Char(' ') + cfg_units[size_t(i)];
                QAction* item = menus[s]->addAction(menu_text(text));
                item->setCheckable(true);
                connect(item, &QAction::triggered, this,
                        [this, s, i] { s == 0 ? Series1menuClick(i) : Series2menuClick(i); });
                (*items[s])[size_t(i)] = item;
            }
        }
    }
    if (span_part) {
        PointsMenu->clear();
        for (int i = 0; i < xrange_option_count; ++i) {
            QAction* item = PointsMenu->addAction(QLatin1String(xrange_option_strs[i]));
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, i] { PointsMenuClick(i); });
            timespan_items[size_t(i)] = item;
        }
    }
    if (check_part) {
        for (int i = 0; i < xrange_option_count; ++i)
            if (QAction* item = timespan_items[size_t(i)])
                item->setChecked(xrange_opt_mins[i] == view_xrange);
        for (int i = 0; i <= 100; ++i) {
            if (QAction* item = series1_items[size_t(i)])
                item->setChecked(i == ser1_col);
            if (QAction* item = series2_items[size_t(i)])
                item->setChecked(i == ser2_col);
        }
    }
}

// ---- commands ----

void TForm1::Series1menuClick(int item) {
    series_menu_click(0, item);
}

void TForm1::Series2menuClick(int item) {
    series_menu_click(1, item);
}

void TForm1::series_menu_click(int series, int item) {
    int& column = series == 0 ? ser1_col : ser2_col;
    if (item > 0) {
        // Both series come from every row: the whole file is read again for the new column.
        fp_pos = 0;
        column = item;
        Nvals = 0;
        dynlen = 0;
        ser_visible[series] = true;
        gen_data();
    } else {
        ser_visible[series] = false;
        // Series 1 keeps its column, and it stays checked; for series 2 "Hide" becomes the
        // checked item.
        if (series == 1)
            column = 0;
    }
    replot_data(true);
    update_view();
    update_axis(true, true);
    update_menu(false, false, true);
}

void TForm1::PointsMenuClick(int item) {
    if (item < 0 || item >= xrange_option_count)
        return;
    view_xrange = xrange_opt_mins[item];
    set_x_range_by_view();
    update_view();
    update_axis(true, true);
    update_menu(false, false, true);
}

void TForm1::zoom_value_axes(double factor) {
    for (QCPAxis* axis : {Chart1->yAxis, Chart1->yAxis2}) {
        const auto [lower, upper] =
            zoom_value_range(axis->range().lower, axis->range().upper, factor);
        set_range(axis, lower, upper);
    }
    Chart1->replot(QCustomPlot::rpQueuedReplot);
}

void TForm1::In1Click() {
    zoom_value_axes(0.5);
}

void TForm1::Out1Click() {
    zoom_value_axes(2);
}

void TForm1::Rescale1Click() {
    update_view();
}

void TForm1::live_menuClick() {
    set_islive(true);
    set_x_range_by_view();
    update_view();
}

void TForm1::choose_colour(int which) {
    const QColor chosen = QColorDialog::getColor(colour_of(ser_color[which]), this);
    if (!chosen.isValid())
        return; // cancelled
    ser_color[which] = bgr_of(chosen);
    update_colors();
}

void TForm1::Background1Click() {
    choose_colour(colour_background);
}

void TForm1::Series11Click() {
    choose_colour(colour_series1);
}

void TForm1::Series12Click() {
    choose_colour(colour_series2);
}

void TForm1::Chart1Zoom() {
    set_islive(false);
}

void TForm1::Chart1Scroll() {
    set_islive(false);
}

void TForm1::user_changed_range() {
    if (own_range_change_ > 0)
        return;
    if (last_gesture_was_wheel_)
        Chart1Zoom();
    else
        Chart1Scroll();
}

bool TForm1::FormKeyPress(QChar key) {
    const double span = Chart1->xAxis->range().size();
    switch (key.unicode()) {
    case '>':
    case '.':
        set_x_range(span * 2);
        return true;
    case '<':
    case ',':
        set_x_range(span / 2);
        return true;
    case '*':
        Rescale1Click();
        return true;
    case '-':
    case '_':
        Out1Click();
        return true;
    case '+':
    case '=':
        In1Click();
        return true;
    default:
        return false;
    }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && FormKeyPress(text.at(0))) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Chart1) {
        if (event->type() == QEvent::Leave)
            show_readout(QPoint(-1, -1)); // the mouse has left: nothing to read out
        // Remembered so that a range change the mouse makes is told apart as zoom or scroll.
        if (event->type() == QEvent::Wheel)
            last_gesture_was_wheel_ = true;
        else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)
            last_gesture_was_wheel_ = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::restore_and_raise() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    Q_EMIT raised_on_request();
}
