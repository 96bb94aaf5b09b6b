#pragma once

class sdi12_core;

// The formula evaluator: a small tokenising expression evaluator over the columns of the
// variable table, with its own precedence rules (see formula.cpp), computing in double
// precision, as the values are held.
//
// What it cannot read gives NaN: an empty formula, an operand or operator it does not know, a
// column beyond the variable table, non-ASCII text, text longer than its buffer, a formula that
// exceeds the work budget or the 20-entry stacks. A formula that reads a column without a value
// (NaN: it did not arrive in this record) gives NaN too. A NaN shows as "nan" in the tables and the
// log, so a broken formula is seen at once instead of logging a plausible wrong number.

// Longest formula text the evaluator takes, and longest text after "=" the pass takes.
constexpr int max_formula_bytes = 799;
constexpr int max_pass_formula_bytes = 267;

// Evaluates a zero-terminated formula over the values of `varlist`. Any thread; evaluations
// are serialised (there is one work area). It locks `varlist`: never call it (or the pass)
// from inside varlist.with().
double evaluate_formula(const char* text);

// The formula pass of one record: every column of `varlist`, in column order, whose formula
// begins with "=" gets the value of the text after it (set_value), and the cell pointer moves
// to that column (set_cell_pointer 0) so the record reaches it. A formula sees the new values
// of lower columns. Formula texts come from `varlist` (the main window's edits write them
// there); passes from different threads never overlap.
void compute_formulas(sdi12_core& core);

// The process-wide entry point that the workers call once per record: compute_formulas on the
// core registered with set_formula_core, nothing while none is registered. The core itself
// takes it through sdi12_core::set_formula_pass(run_formula_pass).
void set_formula_core(sdi12_core* core);
void run_formula_pass();
