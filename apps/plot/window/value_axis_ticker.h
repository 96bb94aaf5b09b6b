#pragma once

#include <qcustomplot.h>

// Ticks of a value axis at any magnitude, from 1e-9 to 1e18: labels with as many significant
// digits as the step between two ticks needs, so neighbouring labels never read alike (1000000.25
// beside 1000000.3, not 1e+06 twice), and a tick at zero reads 0, not -2.8e-17.
class value_axis_ticker : public QCPAxisTicker {
protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    double step_ = 0;
    double magnitude_ = 0; // the larger end of the range, without its sign
};
