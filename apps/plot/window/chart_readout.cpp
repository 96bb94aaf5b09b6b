/*
 * Draws the read-out as chart items: a vertical line, a circle tracer per series and a text label,
 * made once in the constructor and afterwards only moved, shown or hidden. show places them at one
 * time and picks the label's side and height from pixel sizes; the label's visibility stands for
 * the whole read-out, and set_background recolours the line and label.
 */
#include "chart_readout.h"

#include "chart_colours.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int series_count = 2;
constexpr int label_offset = 8; // pixels between the line and the label

} // namespace

chart_readout::chart_readout(QCustomPlot* chart)
    : chart_(chart)
    , line_(new QCPItemStraightLine(chart))
    , label_(new QCPItemText(chart)) {
    // Time in plot coordinates but height as a fraction of the axis rect, so ends at 0 and 1 span
    // the whole plot height whatever the value ranges.
    for (QCPItemPosition* end : {line_->point1, line_->point2}) {
        end->setAxes(chart->xAxis, chart->yAxis);
        end->setAxisRect(chart->axisRect());
        end->setTypeX(QCPItemPosition::ptPlotCoords);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    line_->point1->setCoords(0, 0);
    line_->point2->setCoords(0, 1);
    label_->position->setType(QCPItemPosition::ptAbsolute);
    label_->setTextAlignment(Qt::AlignLeft);
    label_->setPadding(QMargins(4, 2, 4, 2));
    for (int i = 0; i < series_count; ++i) {
        auto* tracer = new QCPItemTracer(chart);
        tracer->setStyle(QCPItemTracer::tsCircle);
        tracer->setSize(7);
        tracers_.append(tracer);
    }
    for (QCPAbstractItem* item :
         {static_cast<QCPAbstractItem*>(line_), static_cast<QCPAbstractItem*>(label_)})
        item->setSelectable(false);
    for (QCPItemTracer* tracer : tracers_)
        tracer->setSelectable(false);
    hide();
}

void chart_readout::show(double key, const QString& text, const QVector<mark>& marks,
                         double mouse_y) {
    key_ = key;
    line_->point1->setCoords(key, 0);
    line_->point2->setCoords(key, 1);
    line_->setVisible(true);
    for (int i = 0; i < tracers_.size(); ++i) {
        QCPItemTracer* tracer = tracers_.at(i);
        // Tracer i follows mark i; a missing mark or a NaN value hides it, and marks beyond the
        // tracers are ignored.
        const bool shown = i < marks.size() && std::isfinite(marks.at(i).value);
        tracer->setVisible(shown);
        if (!shown)
            continue;
        // Each mark names its own value axis, so its value is placed against the axis its series
        // is drawn on.
        tracer->position->setAxes(chart_->xAxis, marks.at(i).value_axis);
        tracer->position->setCoords(key, marks.at(i).value);
        tracer->setPen(QPen(marks.at(i).colour, 2));
    }

    label_->setText(text);
    label_->setVisible(true);
    // Right of the line where the label fits, else left of it; kept within the plot area.
    const QRect area = chart_->axisRect()->rect();
    const QFontMetrics metrics(label_->font());
    const QRect box = metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignLeft, text)
                          .adjusted(0, 0, label_->padding().left() + label_->padding().right(),
                                    label_->padding().top() + label_->padding().bottom());
    const double x = chart_->xAxis->coordToPixel(key);
    // Example: plot right edge 600, line at pixel 500, label 120 wide: 500 + 8 + 120 = 628 > 600,
    // so the label is right-aligned at 492, left of the line.
    const bool right = x + label_offset + box.width() <= area.right();
    label_->setPositionAlignment(Qt::AlignTop | (right ? Qt::AlignLeft : Qt::AlignRight));
    // The top edge stays between the plot's top and its bottom less the label height; max keeps
    // that bound from rising above the top when the label is taller than the plot.
    const double y = std::clamp(mouse_y, double(area.top()),
                                double(std::max(area.top(), area.bottom() - box.height())));
    label_->position->setCoords(right ? x + label_offset : x - label_offset, y);
}

void chart_readout::hide() {
    line_->setVisible(false);
    label_->setVisible(false);
    for (QCPItemTracer* tracer : tracers_)
        tracer->setVisible(false);
}

bool chart_readout::visible() const {
    return label_->visible();
}

QString chart_readout::text() const {
    return label_->text();
}

void chart_readout::set_background(const QColor& background) {
    const QColor text = contrasting_text(background);
    line_->setPen(QPen(text, 1, Qt::DashLine));
    label_->setColor(text);
    label_->setPen(QPen(text));
    QColor fill = background;
    // The label's fill is the background nearly opaque, alpha 220 of 255.
    fill.setAlpha(220);
    label_->setBrush(QBrush(fill));
}
