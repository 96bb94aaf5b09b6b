#pragma once

#include <qcustomplot.h>

// The chart's time axis carries day numbers (days since 30 Dec 1899, local wall-clock time) and
// is labelled "MM/dd hh:mm". QCustomPlot's date-time ticker chooses steps in seconds since 1970;
// this one hands it the same range in those units, read as UTC so that the wall-clock times
// stand unchanged, and so ticks fall on whole minutes, hours and days of the log's clock.
class day_axis_ticker : public QCPAxisTickerDateTime {
public:
    day_axis_ticker();

    static double to_seconds(double day);
    static double to_day(double seconds);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
};
