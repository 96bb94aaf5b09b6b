#pragma once

#include "chart_model.h"

#include <qcustomplot.h>

// A line series of the chart drawn straight from the viewer's point store: it holds no copy of
// the points, only how many of them it shows (the first dataCount() of the store), so a log of a
// million rows costs the store and nothing more. A value that is not a number is a gap: the line
// breaks there, and a point standing alone between two gaps is drawn as a dot; a series of one
// point is drawn as a ring that shows anywhere. Where several points fall on one pixel column the
// column is drawn as one vertical stroke from their smallest to their largest value, so drawing
// takes time by the width of the chart, not by the points. Points are drawn run by run, each run
// in time order (chart_model::run_starts): a log whose clock went back costs no more to draw.
class fast_line_series : public QCPAbstractPlottable {
    Q_OBJECT
public:
    fast_line_series(QCPAxis* key_axis, QCPAxis* value_axis);

    // The arrays of the point store: keys (times), values and where the runs in time order
    // begin. They outlive the series.
    void set_store(const point_values* keys, const point_values* values,
                   const std::vector<int>* run_starts);
    int dataCount() const { return count_; }
    // Shows the first count points of the store (no more than the store holds).
    void set_count(int count);
    void clear() { set_count(0); }
    double key_at(int i) const { return (*keys_)[size_t(i)]; }
    double value_at(int i) const { return (*values_)[size_t(i)]; }
    // The shown point nearest to key in time (whatever its value); -1 when none is shown.
    int nearest(double key) const;

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    const point_values* keys_ = nullptr;
    const point_values* values_ = nullptr;
    const std::vector<int>* run_starts_ = nullptr;
    int count_ = 0;
    QVector<QPointF> line_; // kept between drawings: no allocation per drawing

    // The shown points of run r: [first, end).
    std::pair<int, int> run(size_t r) const;
    size_t run_count() const;
    // The index range of run r worth drawing for the keys lower..upper: one point beyond either
    // end.
    std::pair<int, int> draw_range(size_t r, double lower, double upper) const;
};
