#pragma once

#include "bus_config.h"

class QRandomGenerator;

// The value a sensor reports at its n-th measurement (n counts from 0): a fixed value, a ramp
// that moves by its step at each measurement, or noise drawn evenly within mean +- amplitude.
double value_at(const value_config& value, int measurement, QRandomGenerator& random);
