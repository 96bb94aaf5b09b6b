// The chart window's read-out of the record under the mouse and its image commands.

#include "Unit1.h"

#include "chart_readout.h"
#include "day_number.h"
#include "fast_line_series.h"
#include "image_export.h"
#include "viewer_files.h"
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
    // NaN and infinite values, the gaps in the log, read "no value"; a finite value keeps eight
    // significant digits, so 3.14159265358 shows as 3.1415927.
    return std::isfinite(v) ? QString::number(v, 'g', 8) : QStringLiteral("no value");
}

} // namespace

// The image commands go into a menu of their own after the chart's menus, and into the chart's
// context menu; their keys work anywhere in the window.
void TForm1::build_image_commands() {
    ImageMenu = menuBar()->addMenu(QStringLiteral("Image"));
    save_image_action = ImageMenu->addAction(QStringLiteral("Save Image..."), this,
                                             &TForm1::save_image, QKeySequence::Save);
    copy_image_action = ImageMenu->addAction(QStringLiteral("Copy Image"), this,
                                             &TForm1::copy_image, QKeySequence::Copy);
    // The context menu takes the same two actions as the Image menu, so both menus share one
    // handler and one shortcut for each command.
    context_menu_ = new QMenu(this);
    context_menu_->addAction(save_image_action);
    context_menu_->addAction(copy_image_action);
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { context_menu_->popup(Chart1->mapToGlobal(pos)); });
}

void TForm1::show_readout(const QPoint& pos) {
    // Only one series finds the nearest record: the left one when it is shown, else the right one.
    // Both series draw from the one time store xxv, so the index found serves both value arrays.
    const fast_line_series* shown = ser_visible[0] ? Series1 : ser_visible[1] ? Series2 : nullptr;
    // Outside the axis rect, which includes the (-1, -1) sent when the mouse leaves, or with
    // neither series shown, the index is -1 and the read-out goes away.
    const int i = shown && Chart1->axisRect()->rect().contains(pos)
                      ? shown->nearest(Chart1->xAxis->pixelToCoord(pos.x()))
                      : -1;
    if (i < 0) {
        // Only the read-out's buffered layer is redrawn, and only when something was showing, so
        // moving over empty space costs no full replot.
        if (readout_->visible()) {
            readout_->hide();
            Chart1->layer(QLatin1String(readout_layer))->replot();
        }
        return;
    }
    // t is a day number, the unit of the time axis. The C locale keeps the month names the same
    // whatever the system language.
    const double t = xxv[size_t(i)];
    QString text =
        QLocale::c().toString(date_time_of_day_number(t), QStringLiteral("d MMM yyyy, hh:mm:ss"));
    QVector<chart_readout::mark> marks;
    const int columns[2] = {ser1_col, ser2_col};
    const datavals_ty* values[2] = {&yyv, &yyv2};
    QCPAxis* axes[2] = {Chart1->yAxis, Chart1->yAxis2};
    fast_line_series* series[2] = {Series1, Series2};
    for (int s = 0; s < 2; ++s) {
        const double v = (*values[s])[size_t(i)];
        // A hidden series still adds a mark, with NaN as its value, so the read-out always gets
        // one mark per value axis, in axis order.
        if (!ser_visible[s]) {
            marks.append({axes[s], qQNaN(), QColor()});
            continue;
        }
        const int col = columns[s];
        // Column 0 ("Hide") and columns past the variable list have no name, so they fall back to
        // the column letters.
        QString name = col > 0 && col < name_count ? cfg_name[size_t(col)] : QString();
        if (name.trimmed().isEmpty())
            name = QStringLiteral("Col ") + menu_col_letters(col);
        QString units = col > 0 && col < name_count ? cfg_units[size_t(col)] : QString();
        text += QLatin1Char('\n') + name + QStringLiteral(": ") + value_text(v);
        if (std::isfinite(v) && !units.trimmed().isEmpty())
            text += QLatin1Char(' ') + units;
        // The mark takes the series' pen colour, so it matches the line it sits on.
        marks.append({axes[s], v, series[s]->pen().color()});
    }
    readout_->show(t, text, marks, pos.y());
    Chart1->layer(QLatin1String(readout_layer))->replot();
}

template <class Draw> auto TForm1::without_overlays(Draw draw) {
    QCPLayer* layer = Chart1->layer(QLatin1String(readout_layer));
    // The read-out and the hint live on this layer, so hiding it keeps them out of saved and
    // copied images. The queued replot afterwards shows them on screen again.
    layer->setVisible(false);
    auto result = draw();
    layer->setVisible(true);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    return result;
}

bool TForm1::save_image_to(QString path, const QSize& size) {
    QString error;
    const bool saved =
        without_overlays([&] { return save_chart_image(Chart1, path, size, &error); });
    // Only a path that was saved is remembered; the next Save Image offers it again.
    if (saved)
        image_path_ = path;
    else
        std::fprintf(stderr, "Image not saved: %s\n", qPrintable(error));
    return saved;
}

void TForm1::save_image() {
    QString path = image_path_;
    // With no earlier image, the dialog offers the log's base name plus ".png" in LOG_PATH(), so
    // "run.csv" gives "run.png". Before any log is known it offers "chart.png".
    if (path.isEmpty()) {
        const QString base = QFileInfo(log_filename_short).completeBaseName();
        path =
            LOG_PATH() + (base.isEmpty() ? QStringLiteral("chart") : base) + QStringLiteral(".png");
    }
    save_image_dialog dialog(path, Chart1->size(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.path().isEmpty())
        return;
    // A failure shows twice: save_image_to prints a console line, and a message box appears here.
    if (!save_image_to(dialog.path(), dialog.image_size()))
        QMessageBox::warning(
            this, QStringLiteral("Save Image"),
            QStringLiteral("The image could not be saved as %1.").arg(dialog.path()));
}

void TForm1::copy_image() {
    // The clipboard gets the chart at its on-screen size; only Save Image lets the user choose the
    // size.
    const QImage image = without_overlays([this] { return Chart1->toPixmap().toImage(); });
    QApplication::clipboard()->setImage(image);
}
