/*
 * Gives a sensor's value for a measurement number. Fixed returns base, ramp adds spread once per
 * measurement (base 1, spread 0.5, measurement 4 gives 3), and noise adds an offset drawn evenly
 * from [-spread, spread).
 */
#include "value_source.h"

#include <QRandomGenerator>

double value_at(const value_config& value, int measurement, QRandomGenerator& random) {
    switch (value.kind) {
    case value_kind::fixed:
        return value.base;
    case value_kind::ramp:
        return value.base + value.spread * measurement;
    case value_kind::noise:
        return value.base + value.spread * (2.0 * random.generateDouble() - 1.0);
    }
    return value.base;
}
