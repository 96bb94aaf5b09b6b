// The chart window following the recorder's files: the configuration names the log, the
// variable list names the columns, the log gives the points.

#include "chart_window.h"

#include "chart_files.h"
#include "chart_readout.h"
#include "fast_line_series.h"

#include <QTimer>
#include <qcustomplot.h>

#include <cstdio>

namespace {

// How often a long read puts its progress into the note.
constexpr int progress_interval_ms = 250;

} // namespace

// At start-up the files are read at once rather than at the polls that would report them: the
// chart is there as soon as the log is read.
void chart_window::read_recorder_files_now() {
    model_.read_config();
    mark_read(config_path(), model_.config_times);
    show_recent_hours(); // of the log's clock, UTC or local
    model_.read_varlist();
    mark_read(varlist_path(), model_.varlist_times);
    if (!model_.log_path.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!model_.loaded && !reading_)
                load_log_changes();
        });
}

void chart_window::poll_files() {
    if (file_settled(config_path(), model_.config_times)) {
        const QString previous = model_.log_path;
        const bool was_utc = model_.record_utc;
        model_.read_config();
        if (!previous.isEmpty() && model_.log_path != previous)
            start_new_log_file();
        if (model_.record_utc != was_utc) {
            if (!model_.loaded) // the empty chart shows the last hours of the log's clock
                show_recent_hours();
            update_axis_titles(false, true);
        }
    }
    if (file_settled(varlist_path(), model_.varlist_times)) {
        model_.read_varlist();
        rebuild_menus(true, true, true);
        update_axis_titles(true, true);
        show_points(true);
    }
    // A log is read as soon as it has changed, also while it keeps growing: only complete rows
    // are taken, a half-written one waits for the next poll.
    if (!reading_ && model_.log_changed())
        load_log_changes();
    update_note();
}

// A new log file is a new chart: its rows are read from the start, the old file's points are
// dropped, and the view follows it as after start-up.
void chart_window::start_new_log_file() {
    model_.drop_points();
    model_.seen_log_size = -1;
    model_.loaded = false;
    if (reading_)
        then_ = after_read::follow; // the read under way goes on with the new file
    show_points(true);
    set_title(title::waiting);
}

void chart_window::load_log_changes() {
    read_log(after_read::follow);
}

void chart_window::read_log(after_read then) {
    if (then == after_read::follow)
        then_ = then;
    if (reading_)
        return; // the read under way goes on from where the model stands
    if (then == after_read::show)
        then_ = then;
    reading_ = true;
    read_shares_ = 0;
    progress_shown_at_ = -progress_interval_ms;
    read_clock_.start();
    set_title(title::reading);
    read_next_share();
}

void chart_window::read_next_share() {
    QString error;
    const chart_model::read_outcome outcome = model_.read_log_rows(&error, read_share_bytes);
    ++read_shares_;
    if (outcome == chart_model::read_outcome::failed)
        std::fprintf(stderr, "Can not read %s: %s\n", qPrintable(model_.log_path),
                     qPrintable(error));
    if (outcome == chart_model::read_outcome::restarted)
        show_points(true); // the chart drops the replaced file's points too
    if (outcome != chart_model::read_outcome::failed && model_.more_to_read) {
        const qint64 elapsed = read_clock_.elapsed();
        if (elapsed >= progress_after_ms && elapsed - progress_shown_at_ >= progress_interval_ms) {
            progress_shown_at_ = elapsed;
            update_note();
        }
        // The rest in the next turn of the event loop: the window is drawn and answers between.
        QTimer::singleShot(0, this, &chart_window::read_next_share);
        return;
    }
    finish_read();
}

void chart_window::finish_read() {
    reading_ = false;
    set_title(title::showing);
    // The time range is placed before the value axes are fitted, so that they fit what is shown.
    if (then_ == after_read::follow && !model_.loaded) {
        show_points(true);
        set_live(true);
        place_time_range();
        fit_value_axes();
        model_.loaded = true;
    } else {
        show_points(false);
        // A read that took several turns showed its points only now.
        if ((then_ == after_read::follow || read_shares_ > 1) && model_.is_live()) {
            place_time_range();
            fit_value_axes();
        } else if (read_shares_ > 1) {
            fit_value_axes();
        }
    }
    if (int(series1_items.size()) != model_.menu_column_count() + 1)
        rebuild_menus(true, false, true);
    update_note();
    Q_EMIT log_read();
}

void chart_window::show_points(bool reset) {
    fast_line_series* series[2] = {series1, series2};
    for (int s = 0; s < 2; ++s) {
        // A series holding more points than the store (the file was replaced) starts again.
        if (reset || series[s]->dataCount() > model_.point_count)
            series[s]->clear();
        // The series draws the store's points; only how many it shows moves on.
        if (model_.visible[size_t(s)])
            series[s]->set_count(model_.point_count);
    }
    if (reset)
        readout_->hide();
    chart->replot(QCustomPlot::rpQueuedReplot);
}

void chart_window::set_live(bool on) {
    const chart_model::follow_mode state =
        on ? chart_model::follow_mode::live : chart_model::follow_mode::not_live;
    if (state != model_.follow) {
        model_.follow = state;
        live_action->setText(on ? QStringLiteral("Live") : QStringLiteral("Not Live"));
    }
    update_axis_titles(false, true);
}

void chart_window::update_note() {
    QString text;
    if (reading_) {
        if (read_clock_.isValid() && read_clock_.elapsed() >= progress_after_ms)
            text = QStringLiteral("Reading %1: %2 %")
                       .arg(model_.log_name.isEmpty() ? model_.log_path : model_.log_name)
                       .arg(model_.read_percent());
    } else {
        text = model_.empty_reason();
    }
    if (text == note->text() && note->visible() == !text.isEmpty())
        return;
    note->setText(text);
    note->setVisible(!text.isEmpty());
    place_notes();
    // The notes have a layer of their own: the curves are not drawn again for them.
    chart->layer(QLatin1String(readout_layer))->replot();
}

// The note above the hint where both show, each in the middle where one does.
void chart_window::place_notes() {
    const bool both = note->visible() && hint->visible();
    note->setPositionAlignment(both ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter);
    hint->setPositionAlignment(both ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignCenter);
}
