#pragma once

#include <QByteArray>
#include <QString>

// The value as the log gives it: six decimals of the double ("20.460000"), "nan" for a value
// that did not arrive, "inf" and "-inf".
QByteArray log_value_text(double v);

// The value as the tables and the LCD panels show it: the log's number without the zeros
// that end its decimals ("20.46", "1500", "-0.000001"), so that every display and the log
// show one number. NaN is "nan".
QString value_text_of(double v);
