#pragma once

#include "records.h"

#include <QString>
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

// What is wrong with a formula, checked when the user enters it (the pass itself never says).
enum class formula_problem {
    none,
    no_equals_sign,
    too_long_a_text,
    not_ascii,
    operand_expected,
    operator_expected,
    ends_early,
    no_such_column,
    unclosed,
    unmatched_close,
    too_deep,
    too_long_a_calculation,
    percent,
};
struct formula_check {
    formula_problem problem = formula_problem::none;
    QString message; // a sentence for the user; empty when there is no problem
};
// Checks a formula cell's text as the pass would read it, over a table of `columns` columns: an
// empty text is no formula and no problem. Also reports what the evaluator lets pass silently
// (a missing ")", text after a stray ")", "%" which computes nothing).
formula_check check_formula(const QString& formula, int columns);

// The formula pass of one record: every column of `table`, in column order, whose formula
// begins with "=" gets the value of the text after it (value and value text). A formula sees
// the new values of lower columns. Returns the columns computed, in column order (the record
// must reach them).
QVector<int> compute_formulas(QVector<var_itm>& table);
