#pragma once

#include "records.h"

#include <QStringList>
#include <QVector>

// The 62 device records, in address order "0".."9", "a".."z", "A".."Z" (the list never changes
// length), and the logging program derived from them. They share one lock (guarded<>).
struct device_model {
    QVector<idev> list;
    QStringList log_program;
};
