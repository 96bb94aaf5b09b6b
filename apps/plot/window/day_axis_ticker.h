#pragma once

#include <QPointer>

#include <qcustomplot.h>

// Ticks of the chart's time axis, which carries day numbers (days since 30 Dec 1899, local wall
// clock). The step is the smallest of the usual clock and calendar steps (1 s ... 30 min, 1 h ...
// 12 h, days, weeks, months, years) whose labels fit side by side on the axis's width at its
// label font, so no two labels overlap at any span or window size. The labels carry date and
// time as the step needs them: "hh:mm:ss" or "hh:mm" over "MM/dd" below a day, "MM/dd" for days
// and weeks, "MM/dd" over "yyyy" for months; the year also where the span crosses the turn of a
// year or is a year or more ("MM/dd/yyyy", "MM/dd" over "yyyy"). A label that would reach past
// either end of the axis is left out.
class day_axis_ticker : public QCPAxisTicker {
public:
    explicit day_axis_ticker(QCPAxis* axis);

    // The width in pixels the latest ticks were made for. The ticks are made before the chart's
    // layout settles; when the axis has another width afterwards, the chart is drawn once more.
    int laid_out_width() const { return width_; }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale,
                                       QChar formatChar, int precision) override;

private:
    struct step {
        qint64 seconds; // 0 for calendar months
        int months;
        int sub_ticks;
    };
    QPointer<QCPAxis> axis_;
    step step_{3600, 0, 3};
    bool with_year_ = false;
    int width_ = 0;

    static QString format_of(const step& s, bool with_year);
    // Width in pixels of the widest label of a format, at the axis's label font.
    double label_width(const QString& format) const;
};
