#pragma once

#include "records.h"

#include <QVector>

// The formula evaluator: a small tokenising expression evaluator over the columns of the
// variable table, with its own precedence rules (see formula.cpp), computing in double
// precision, as the values are held. Pure functions: the table they are given is all they read
// (and, for the pass, write); they keep nothing between calls.
//
// What it cannot read gives NaN: an empty formula, an operand or operator it does not know, a
// column beyond the variable table, non-ASCII text, text longer than its buffer, a formula that
// exceeds the work budget or the 20-entry stacks. A formula that reads a column without a value
// (NaN: it did not arrive in this record) gives NaN too. A NaN shows as "nan" in the tables and the
// log, so a broken formula is seen at once instead of logging a plausible wrong number.

// Longest formula text the evaluator takes, and longest text after "=" the pass takes.
constexpr int max_formula_bytes = 799;
constexpr int max_pass_formula_bytes = 267;

// Evaluates a zero-terminated formula over the values of `table`.
double evaluate_formula(const char* text, const QVector<var_itm>& table);

// The formula pass of one record: every column of `table`, in column order, whose formula
// begins with "=" gets the value of the text after it (value and value text). A formula sees
// the new values of lower columns. Returns the columns computed, in column order (the record
// must reach them).
QVector<int> compute_formulas(QVector<var_itm>& table);
