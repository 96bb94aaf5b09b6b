#pragma once

#include <QColor>
#include <QString>
#include <QVector>

class QCPAxis;
class QCPItemStraightLine;
class QCPItemText;
class QCPItemTracer;
class QCustomPlot;

// The chart layer of the read-out and the hint, above the curves and drawn apart from them: the
// read-out follows the mouse without drawing the curves again.
constexpr char readout_layer[] = "readout";

// The read-out of the record under the mouse, as plotting tools show it: a vertical line at the
// record's time, a small mark on each shown curve, and a label with the time and the values.
class chart_readout {
public:
    struct mark {
        QCPAxis* value_axis;
        double value; // NaN: no value (a gap), no mark
        QColor colour;
    };

    explicit chart_readout(QCustomPlot* chart);

    // Shows the record at time key; the label stands beside the line on the side with room,
    // level with the mouse at pixel height mouse_y.
    void show(double key, const QString& text, const QVector<mark>& marks, double mouse_y);
    void hide();
    bool visible() const;
    double key() const { return key_; }
    QString text() const;
    // Lines and text that stand out against the chart's background.
    void set_background(const QColor& background);

private:
    QCustomPlot* chart_;
    QCPItemStraightLine* line_;
    QCPItemText* label_;
    QVector<QCPItemTracer*> tracers_; // one per series
    double key_ = 0;
};
