#pragma once

#include <QString>

// The text of a seven-digit LCD display for a value: six places for a positive value, seven
// for a negative one, as many decimals as fit (12.5 -> "12.500", -12345.6 -> "-12345"), and
// "OL" when the integer part does not fit (a positive value has at most 5 integer digits).
// A value that did not arrive (NaN) is "nan".
QString lcd_text(double value);
