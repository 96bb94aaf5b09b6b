// The chart window's read-out of the record under the mouse and its image commands.

#include "chart_window.h"

#include "chart_files.h"
#include "chart_readout.h"
#include "day_number.h"
#include "fast_line_series.h"
#include "image_export.h"
#include "xml_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <qcustomplot.h>

#include <cmath>
#include <cstdio>

namespace {

// A value as the read-out shows it: up to eight significant digits.
QString value_text(double v) {
    // Non-finite values read "no value"; a finite one keeps eight significant digits, so
    // 3.14159265358 shows as 3.1415927.
    return std::isfinite(v) ? QString::number(v, 'g', 8) : QStringLiteral("no value");
}

} // namespace

// The image commands go into a menu of their own after the chart's menus, and into the chart's
// context menu; their keys work anywhere in the window.
void chart_window::build_image_commands() {
    image_menu = menuBar()->addMenu(QStringLiteral("Image"));
    save_image_action = image_menu->addAction(QStringLiteral("Save Image..."), this,
                                              &chart_window::save_image, QKeySequence::Save);
    copy_image_action = image_menu->addAction(QStringLiteral("Copy Image"), this,
                                              &chart_window::copy_image, QKeySequence::Copy);
    // The context menu reuses the two actions of the "Image" menu, so both places share one slot
    // and one shortcut for each command.
    context_menu_ = new QMenu(this);
    context_menu_->addAction(save_image_action);
    context_menu_->addAction(copy_image_action);
    // With a custom policy the chart only emits the request with pos in its own coordinates, which
    // must be mapped to global ones for popup.
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { context_menu_->popup(chart->mapToGlobal(pos)); });
}

void chart_window::show_readout(const QPoint& pos) {
    // The read-out follows series1 while it is shown, else series2; with neither shown there is no
    // record to read.
    const fast_line_series* shown = model_.visible[0]   ? series1
                                    : model_.visible[1] ? series2
                                                        : nullptr;
    // Only a mouse inside the plot area counts: its x becomes a time, and nearest gives the index
    // of the closest record, negative for none.
    const int i = shown && chart->axisRect()->rect().contains(pos)
                      ? shown->nearest(chart->xAxis->pixelToCoord(pos.x()))
                      : -1;
    if (i < 0) {
        // Hiding replots only the read-out layer, and only when the read-out was visible, so
        // moving the mouse outside the chart costs nothing.
        if (readout_->visible()) {
            readout_->hide();
            chart->layer(QLatin1String(readout_layer))->replot();
        }
        return;
    }
    const double t = model_.times[size_t(i)];
    QString text =
        QLocale::c().toString(date_time_of_day_number(t), QStringLiteral("d MMM yyyy, hh:mm:ss"));
    QVector<chart_readout::mark> marks;
    const int columns[2] = {model_.column[0], model_.column[1]};
    const point_values* values[2] = {&model_.values[0], &model_.values[1]};
    QCPAxis* axes[2] = {chart->yAxis, chart->yAxis2};
    fast_line_series* series[2] = {series1, series2};
    // One mark is appended per axis on every pass, left then right; a hidden series gets a NaN
    // value and no colour.
    for (int s = 0; s < 2; ++s) {
        const double v = (*values[s])[size_t(i)];
        if (!model_.visible[s]) {
            marks.append({axes[s], qQNaN(), QColor()});
            continue;
        }
        const int col = columns[s];
        // Names come only from columns 1 to name_count - 1; any other column, or a blank name,
        // reads "Col " plus its menu letters.
        QString name =
            col > 0 && col < chart_model::name_count ? model_.column_names[size_t(col)] : QString();
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Col ") + menu_col_letters(col);
        QString units =
            col > 0 && col < chart_model::name_count ? model_.column_units[size_t(col)] : QString();
        text += QLatin1Char('\n') + name + QStringLiteral(": ") + value_text(v);
        // Units follow only a finite value, never "no value".
        if (std::isfinite(v) && !units.trimmed().isEmpty())
            text += QLatin1Char(' ') + units;
        marks.append({axes[s], v, series[s]->pen().color()});
    }
    readout_->show(t, text, marks, pos.y());
    chart->layer(QLatin1String(readout_layer))->replot();
}

template <class Draw> auto chart_window::without_overlays(Draw draw) {
    QCPLayer* layer = chart->layer(QLatin1String(readout_layer));
    // With the read-out layer hidden, the image holds the chart without read-out and hint;
    // afterwards the layer returns and a queued replot redraws the screen.
    layer->setVisible(false);
    auto result = draw();
    layer->setVisible(true);
    chart->replot(QCustomPlot::rpQueuedReplot);
    return result;
}

bool chart_window::save_image_to(QString path, const QSize& size) {
    QString error;
    const bool saved =
        without_overlays([&] { return save_chart_image(chart, path, size, &error); });
    // Only a path that was written is remembered, and save_image offers it again next time.
    if (saved)
        image_path_ = path;
    else
        std::fprintf(stderr, "Image not saved: %s\n", qPrintable(error));
    return saved;
}

void chart_window::save_image() {
    QString path = image_path_;
    // With no earlier image, the name comes from the log: a log "run.csv" gives "run.png" in the
    // log folder, no log name gives "chart.png".
    if (path.isEmpty()) {
        const QString base = QFileInfo(model_.log_name).completeBaseName();
        path = log_folder_path() + (base.isEmpty() ? QStringLiteral("chart") : base) +
               QStringLiteral(".png");
    }
    save_image_dialog dialog(path, chart->size(), this);
    // A cancelled dialog or an empty path saves nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.path().isEmpty())
        return;
    if (!save_image_to(dialog.path(), dialog.image_size()))
        QMessageBox::warning(
            this, QStringLiteral("Save Image"),
            QStringLiteral("The image could not be saved as %1.").arg(dialog.path()));
}

void chart_window::copy_image() {
    // toPixmap without a size draws the chart at its size on screen.
    const QImage image = without_overlays([this] { return chart->toPixmap().toImage(); });
    QApplication::clipboard()->setImage(image);
}
