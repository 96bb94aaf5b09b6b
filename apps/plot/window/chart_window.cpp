#include "chart_window.h"

#include "chart_colours.h"
#include "chart_files.h"
#include "chart_readout.h"
#include "day_axis_ticker.h"
#include "day_number.h"
#include "fast_line_series.h"
#include "folders.h"
#include "raise_listener.h"
#include "value_axis_ticker.h"
#include "view_ranges.h"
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

void chart_window::prepare_platform() {
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

chart_window::chart_window(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent) {
    build_chart();
    build_menus();
    build_image_commands();
    poll_timer = new QTimer(this);
    poll_timer->setInterval(poll_interval_ms);
    connect(poll_timer, &QTimer::timeout, this, &chart_window::poll_files);
    start_up(arguments);
    poll_timer->start();
    resize(624, 441 + menuBar()->sizeHint().height());
}

chart_window::~chart_window() {
    poll_timer->stop();
    // Settings first: a viewer started for this chart as soon as the lock is free reads them.
    model_.write_settings();
    lock_.reset(); // unlocking deletes the lock file
}

void chart_window::build_chart() {
    chart = new QCustomPlot(this);
    setCentralWidget(chart);
    chart->legend->setVisible(false);
    // Lines are drawn without antialiasing: a million points must not make the chart slow.
    chart->setNotAntialiasedElements(QCP::aePlottables);
    chart->setNoAntialiasingOnDrag(true);
    // The series draw straight from the point store: the chart keeps no copy of the points.
    series1 = new fast_line_series(chart->xAxis, chart->yAxis);
    series2 = new fast_line_series(chart->xAxis, chart->yAxis2);
    series1->set_store(&model_.times, &model_.values[0], &model_.run_starts);
    series2->set_store(&model_.times, &model_.values[1], &model_.run_starts);
    for (fast_line_series* series : {series1, series2})
        series->setAntialiased(false);
    time_ticker_ = QSharedPointer<day_axis_ticker>::create(chart->xAxis);
    chart->xAxis->setTicker(time_ticker_);
    chart->yAxis->setTicker(QSharedPointer<value_axis_ticker>::create());
    chart->yAxis2->setTicker(QSharedPointer<value_axis_ticker>::create());
    chart->yAxis2->setTickLabels(true);
    // The time labels are chosen for the axis's width, which is known only once the chart is
    // laid out: when it has changed since, the chart is drawn again with labels that fit.
    connect(chart, &QCustomPlot::afterLayout, this, [this] {
        if (time_ticker_->laid_out_width() != chart->axisRect()->width())
            chart->replot(QCustomPlot::rpQueuedReplot);
    });

    chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    QCPAxisRect* rect = chart->axisRect();
    const QList<QCPAxis*> value_axes{chart->yAxis, chart->yAxis2};
    rect->setRangeDragAxes({chart->xAxis}, value_axes);
    rect->setRangeZoomAxes({chart->xAxis}, value_axes);
    for (QCPAxis* axis : {chart->xAxis, chart->yAxis, chart->yAxis2})
        connect(axis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
                &chart_window::user_changed_range);
    chart->installEventFilter(this);

    // The read-out, the hint and the note on a layer of their own.
    chart->addLayer(QLatin1String(readout_layer), chart->layer(QStringLiteral("overlay")),
                    QCustomPlot::limBelow);
    chart->layer(QLatin1String(readout_layer))->setMode(QCPLayer::lmBuffered);
    chart->setCurrentLayer(QLatin1String(readout_layer));
    chart->setMouseTracking(true);
    connect(chart, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { show_readout(event->pos()); });
    readout_ = std::make_unique<chart_readout>(chart);
    hint = new QCPItemText(chart);
    hint->setText(QStringLiteral("Choose a column in Series1 or Series2"));
    note = new QCPItemText(chart);
    note->setVisible(false);
    for (QCPItemText* text : {hint, note}) {
        text->position->setType(QCPItemPosition::ptAxisRectRatio);
        text->position->setCoords(0.5, 0.5);
        text->setSelectable(false);
        QFont font = text->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        text->setFont(font);
    }
    chart->setCurrentLayer(QStringLiteral("main"));

    show_recent_hours();
}

// Until the log is loaded the empty chart shows the last 300 minutes of the clock.
void chart_window::show_recent_hours() {
    const double now = day_number_now(model_.record_utc);
    set_range(chart->xAxis, now - 300 / minutes_per_day, now);
}

void chart_window::build_menus() {
    QMenuBar* bar = menuBar();
    series1_menu = bar->addMenu(QStringLiteral("Series1"));
    series2_menu = bar->addMenu(QStringLiteral("Series2"));
    timespan_menu = bar->addMenu(QStringLiteral("Timespan"));
    y_scale_menu = bar->addMenu(QStringLiteral("Y Scale"));
    zoom_in_action =
        y_scale_menu->addAction(QStringLiteral("In (+)"), this, &chart_window::zoom_in);
    zoom_out_action =
        y_scale_menu->addAction(QStringLiteral("Out (-)"), this, &chart_window::zoom_out);
    rescale_action =
        y_scale_menu->addAction(QStringLiteral("Rescale (*)"), this, &chart_window::rescale);
    live_action = bar->addAction(QStringLiteral("Live"));
    connect(live_action, &QAction::triggered, this, &chart_window::go_live);
    colours_menu = bar->addMenu(QStringLiteral("Colours"));
    background_colour_action = colours_menu->addAction(QStringLiteral("Background"), this,
                                                       &chart_window::choose_background_colour);
    series1_colour_action = colours_menu->addAction(QStringLiteral("Series1"), this,
                                                    &chart_window::choose_series1_colour);
    series2_colour_action = colours_menu->addAction(QStringLiteral("Series2"), this,
                                                    &chart_window::choose_series2_colour);
}

void chart_window::start_up(const QStringList& arguments) {
    model_.init_defaults();
    model_.take_arguments(arguments);

    lock_path_ = plot_lock_path(model_.chart_number);
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // Only a dead holder makes the lock stale: a viewer that has run for hours still holds it.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        raise_listener_ = new raise_listener(this);
        connect(raise_listener_, &raise_listener::raise_requested, this,
                &chart_window::restore_and_raise);
        if (!raise_listener_->listen(model_.chart_number))
            std::fprintf(stderr, "Chart %d: the recorder will not be able to raise this window\n",
                         model_.chart_number);
    } else {
        lock_.reset(); // another copy shows this chart; this one runs without the lock
    }

    for (const QString& problem : model_.read_settings())
        std::fprintf(stderr, "%s\n", qPrintable(problem));
    model_.loaded = false;
    apply_colours();
    set_title(title::waiting);
    read_recorder_files_now();
    // The menus are usable before (and without) a variable list; reading one renames the items.
    rebuild_menus(true, true, true);
    update_axis_titles(true, true);
}

void chart_window::update_hint() {
    hint->setVisible(!model_.visible[0] && !model_.visible[1]);
    update_note();
    place_notes();
}

bool chart_window::holds_lock() const {
    return lock_ != nullptr;
}

void chart_window::set_title(title status) {
    switch (status) {
    case title::reading:
        setWindowTitle(QStringLiteral("Reading data - please wait"));
        break;
    case title::showing:
        setWindowTitle(QStringLiteral("Chart of ") + model_.log_name);
        break;
    case title::waiting:
        setWindowTitle(QStringLiteral("Chart of data"));
        break;
    }
}

// ---- view ranges ----

void chart_window::set_range(QCPAxis* axis, double lower, double upper) {
    ++own_range_change_;
    axis->setRange(lower, upper);
    --own_range_change_;
}

void chart_window::fit_value_axes() {
    // With no points there is nothing to fit: the value axes stay as they are.
    if (model_.point_count == 0)
        return;
    const QCPRange time = chart->xAxis->range();
    QCPAxis* axes[2] = {chart->yAxis, chart->yAxis2};
    for (int s = 0; s < 2; ++s) {
        const auto [min, max] = model_.values_in_view(s, time.lower, time.upper);
        if (std::isnan(min))
            continue; // only gaps in view: the axis stays as it is
        const auto [lower, span] = rounded_range(min, max);
        set_range(axes[s], lower, lower + span);
    }
    // The right axis is fitted like the left one; it is not scrolled further on its own.
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void chart_window::set_time_span(double span_days) {
    const double centre = chart->xAxis->range().center();
    set_range(chart->xAxis, centre - span_days / 2, centre + span_days / 2);
    update_axis_titles(false, true);
}

void chart_window::place_time_range() {
    const double width = model_.span_minutes / minutes_per_day;
    const QCPRange now = chart->xAxis->range();
    const int n = model_.point_count;
    if (model_.is_live() && n > 0 && model_.times[0] == model_.times[size_t(n - 1)]) {
        // All points at one time (a log of one row): in the middle, where its mark shows.
        set_range(chart->xAxis, model_.times[0] - width / 2, model_.times[0] + width / 2);
    } else if (model_.is_live()) {
        // With no points yet the right edge stays where it is rather than jump to 1899.
        const double last = n > 0 ? model_.times[size_t(n - 1)] : now.upper;
        set_range(chart->xAxis, last - width, last);
    } else {
        set_range(chart->xAxis, now.center() - width / 2, now.center() + width / 2);
    }
    update_axis_titles(false, true);
}

void chart_window::update_axis_titles(bool series_part, bool span_part) {
    if (series_part) {
        const auto title = [this](int col) {
            if (col < 0 || col >= chart_model::name_count)
                return QStringLiteral(" ");
            return model_.column_names[size_t(col)] + QLatin1Char(' ') +
                   model_.column_units[size_t(col)];
        };
        chart->yAxis->setVisible(model_.visible[0]);
        chart->yAxis->setLabel(title(model_.column[0]));
        chart->yAxis2->setVisible(model_.visible[1]);
        chart->yAxis2->setLabel(title(model_.column[1]));
        update_hint();
    }
    // The times are the log's own, local or UTC as the recorder writes them: the axis says which.
    if (span_part)
        chart->xAxis->setLabel(QStringLiteral("<- Span ") +
                               span_text(chart->xAxis->range().size()) +
                               QStringLiteral(" ->     ") + time_zone_text(model_.record_utc));
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void chart_window::apply_colours() {
    const QColor background = colour_of(model_.colour[chart_model::colour_background]);
    chart->setBackground(QBrush(background));
    const QColor first = colour_of(model_.colour[chart_model::colour_series1]);
    const QColor second = colour_of(model_.colour[chart_model::colour_series2]);
    series1->setPen(QPen(first));
    series2->setPen(QPen(second));
    // Each value axis in its series' colour, darkened or lightened where the background would
    // swallow it; the time axis in black or white, whichever stands out.
    paint_axis(chart->yAxis, readable_on(first, background), background);
    paint_axis(chart->yAxis2, readable_on(second, background), background);
    paint_axis(chart->xAxis, contrasting_text(background), background);
    hint->setColor(contrasting_text(background));
    readout_->set_background(background);
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void chart_window::fill_series_menu(int series, int columns) {
    QMenu* menu = series == 0 ? series1_menu : series2_menu;
    std::vector<QAction*>& items = series == 0 ? series1_items : series2_items;
    // Items are kept, not made anew: this may run while one of them is being triggered.
    while (int(items.size()) > columns + 1) {
        QAction* item = items.back();
        items.pop_back();
        menu->removeAction(item);
        item->deleteLater();
    }
    while (int(items.size()) < columns + 1) {
        const int i = int(items.size());
        QAction* item = menu->addAction(QString());
        item->setCheckable(true);
        connect(item, &QAction::triggered, this,
                [this, series, i] { series == 0 ? choose_series1(i) : choose_series2(i); });
        items.push_back(item);
    }
    for (int i = 0; i <= columns; ++i) {
        const QString text = i == 0 ? QStringLiteral("Hide")
                                    : QStringLiteral("Col ") + menu_col_letters(i) +
                                          QLatin1Char(' ') + model_.column_names[size_t(i)] +
                                          QLatin1Char(' ') + model_.column_units[size_t(i)];
        items[size_t(i)]->setText(menu_text(text));
    }
}

void chart_window::rebuild_menus(bool series_part, bool span_part, bool check_part) {
    if (series_part) {
        // As many columns as the log holds, named by the variable list.
        const int columns = model_.menu_column_count();
        fill_series_menu(0, columns);
        fill_series_menu(1, columns);
    }
    if (span_part) {
        timespan_menu->clear();
        for (int i = 0; i < timespan_count; ++i) {
            QAction* item = timespan_menu->addAction(QLatin1String(timespan_texts[i]));
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, i] { choose_timespan(i); });
            timespan_items[size_t(i)] = item;
        }
    }
    if (check_part) {
        for (int i = 0; i < timespan_count; ++i)
            if (QAction* item = timespan_items[size_t(i)])
                item->setChecked(timespan_minutes[i] == model_.span_minutes);
        for (size_t i = 0; i < series1_items.size(); ++i)
            series1_items[i]->setChecked(int(i) == model_.column[0]);
        for (size_t i = 0; i < series2_items.size(); ++i)
            series2_items[i]->setChecked(int(i) == model_.column[1]);
    }
}

// ---- commands ----

void chart_window::choose_series1(int item) {
    choose_series(0, item);
}

void chart_window::choose_series2(int item) {
    choose_series(1, item);
}

void chart_window::choose_series(int series, int item) {
    int& column = model_.column[size_t(series)];
    if (item > 0) {
        // Both series come from every row: the whole file is read again for the new column.
        model_.drop_points();
        column = item;
        model_.visible[size_t(series)] = true;
        read_log();
    } else {
        model_.visible[series] = false;
        // Series 1 keeps its column, and it stays checked; for series 2 "Hide" becomes the
        // checked item.
        if (series == 1)
            column = 0;
    }
    show_points(true);
    fit_value_axes();
    update_axis_titles(true, true);
    rebuild_menus(false, false, true);
}

void chart_window::choose_timespan(int item) {
    if (item < 0 || item >= timespan_count)
        return;
    model_.span_minutes = timespan_minutes[item];
    place_time_range();
    fit_value_axes();
    update_axis_titles(true, true);
    rebuild_menus(false, false, true);
}

void chart_window::zoom_value_axes(double factor) {
    for (QCPAxis* axis : {chart->yAxis, chart->yAxis2}) {
        const auto [lower, upper] =
            zoom_value_range(axis->range().lower, axis->range().upper, factor);
        set_range(axis, lower, upper);
    }
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void chart_window::zoom_in() {
    zoom_value_axes(0.5);
}

void chart_window::zoom_out() {
    zoom_value_axes(2);
}

void chart_window::rescale() {
    fit_value_axes();
}

void chart_window::go_live() {
    set_live(true);
    place_time_range();
    fit_value_axes();
}

void chart_window::choose_colour(int which) {
    const QColor chosen = QColorDialog::getColor(colour_of(model_.colour[which]), this);
    if (!chosen.isValid())
        return; // cancelled
    model_.colour[which] = bgr_of(chosen);
    apply_colours();
}

void chart_window::choose_background_colour() {
    choose_colour(chart_model::colour_background);
}

void chart_window::choose_series1_colour() {
    choose_colour(chart_model::colour_series1);
}

void chart_window::choose_series2_colour() {
    choose_colour(chart_model::colour_series2);
}

void chart_window::user_changed_range() {
    // The user's zoom or drag with the mouse: the view stays where the user put it.
    if (own_range_change_ == 0)
        set_live(false);
}

bool chart_window::key_command(QChar key) {
    const double span = chart->xAxis->range().size();
    switch (key.unicode()) {
    case '>':
    case '.':
        set_time_span(span * 2);
        return true;
    case '<':
    case ',':
        set_time_span(span / 2);
        return true;
    case '*':
        rescale();
        return true;
    case '-':
    case '_':
        zoom_out();
        return true;
    case '+':
    case '=':
        zoom_in();
        return true;
    default:
        return false;
    }
}

void chart_window::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() == 1 && key_command(text.at(0))) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool chart_window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chart && event->type() == QEvent::Leave)
        show_readout(QPoint(-1, -1)); // the mouse has left: nothing to read out
    return QMainWindow::eventFilter(watched, event);
}

void chart_window::restore_and_raise() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    Q_EMIT raised_on_request();
}
