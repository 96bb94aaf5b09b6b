// The formula evaluator.
//
// Tokenising: at every position the 55 keywords of the table below are tried in order,
// case-insensitively; the first that matches is replaced in place by the byte 128 + its number
// (1-based) and the blanks after it are dropped. A keyword ending in a letter or digit does not
// match when a letter or digit follows it. Only the operators, "-" as a prefix, "ABS(" and the
// terminators "TO", "STEP", "THEN" mean something in a formula, but the whole table decides how
// text splits (the column named "IF" can never be referenced).
//
// Evaluating: an expression pushes a base marker, reads an operand, and then for every
// operator applies the pending operator on top of the stack ONCE when the incoming one does not
// bind more tightly, before pushing the next operand and the operator; what is left is applied
// from the top down at the end. So 1-2*3+4 is 1-(6+4) = -9, and a chain of one precedence runs
// left to right. Precedence: comparisons and + - bind 1, * / % bind 2, & | ^ bind 3.
// An expression ends at the end of the text, ")", ",", ":", "TO", "STEP" or "THEN"; a ")" is
// consumed, so a ")" without an opening one ends the formula.
//
// Budget: an expression costs 18 units (it is not started when 8 more would pass 200), every
// further operand, "-" and "!" 10; past 200 the operand is not read. A sum of 19 operands fits,
// a 20th does not. The budget also bounds the recursion depth.

#include "formula.h"

#include "column_letters.h"
#include "record_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr int keyword_count = 55;
const char* const keywords[keyword_count] = {
    "LET",  "EXIT", "LIST", "NEW",   "RUN",   "CLEAR", "GOSUB", "GOTO", "RETURN", "PRINT", "FOR",
    "NEXT", "IF",   "LIF",  "REM",   "STOP",  "END",   "INPUT", "OPEN", "CLOSE",  "DIM",   "ORDER",
    "READ", "DATA", "SAVE", "LOAD",  "DELAY", "BEEP",  "DOS",   "OUT",  "TO",     "STEP",  "THEN",
    "+",    "-",    "*",    "/",     "%",     "&",     "|",     "^",    "=",      "<>",    "<=",
    "<",    ">=",   ">",    "CHR$(", "STR$(", "ASC(",  "ABS(",  "NUM(", "RND(",   "KEY(",  "INP("};

constexpr unsigned char token(int keyword_number) {
    return static_cast<unsigned char>(128 + keyword_number);
}
constexpr unsigned char tok_to = token(31);
constexpr unsigned char tok_step = token(32);
constexpr unsigned char tok_then = token(33);
constexpr unsigned char tok_plus = token(34);
constexpr unsigned char tok_minus = token(35);
constexpr unsigned char tok_times = token(36);
constexpr unsigned char tok_divide = token(37);
constexpr unsigned char tok_percent = token(38);
constexpr unsigned char tok_and = token(39);
constexpr unsigned char tok_or = token(40);
constexpr unsigned char tok_xor = token(41);
constexpr unsigned char tok_eq = token(42);
constexpr unsigned char tok_ne = token(43);
constexpr unsigned char tok_le = token(44);
constexpr unsigned char tok_lt = token(45);
constexpr unsigned char tok_ge = token(46);
constexpr unsigned char tok_gt = token(47);
constexpr unsigned char tok_abs = token(51);

constexpr int text_size = max_formula_bytes + 1;
constexpr int stack_size = 20;
constexpr unsigned budget_limit = 200;
constexpr unsigned expression_check = 8;
constexpr unsigned expression_cost = 18;
constexpr unsigned step_cost = 10;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Everything one evaluation touches lives here, on the caller's stack: an evaluation allocates
// nothing and shares nothing, so evaluations on different threads never meet.
struct work_area {
    char text[text_size];
    const unsigned char* pos;
    double values[stack_size];
    int value_count;
    signed char operators[stack_size];
    int operator_count;
    unsigned spent;
    // Set on anything the evaluator cannot read; the formula then gives NaN and nothing more
    // is read.
    bool unreadable;
    // Set when a column read has no value (NaN): the formula then gives NaN.
    bool missing;
    const QVector<var_itm>* table;
    // What made the formula unreadable first, for the user who typed it; the byte where it was
    // found (a token or a character), and the column index a reference named.
    formula_problem problem;
    unsigned char problem_at;
    int problem_column;
    // Open "(" and "ABS(" whose ")" has not been read: a check tells a ")" too many from one
    // that closes something.
    int depth;
};

void fail(work_area& w, formula_problem problem, unsigned char at = 0) {
    if (!w.unreadable && w.problem == formula_problem::none) {
        w.problem = problem;
        w.problem_at = at;
    }
    w.unreadable = true;
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_letter_or_digit(unsigned char c) {
    return is_digit(c) || is_letter(c);
}
unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

void tokenise(char* text) {
    auto* t = reinterpret_cast<unsigned char*>(text);
    for (size_t i = 0; t[i] != 0; ++i) {
        for (int k = 0; k < keyword_count; ++k) {
            const auto* word = reinterpret_cast<const unsigned char*>(keywords[k]);
            size_t n = 0;
            // The terminating zero of the text never equals a keyword character.
            while (word[n] != 0 && upper(t[i + n]) == word[n])
                ++n;
            if (word[n] != 0)
                continue;
            if (is_letter_or_digit(word[n - 1]) && is_letter_or_digit(t[i + n]))
                continue;
            size_t rest = i + n;
            while (is_blank(t[rest]))
                ++rest;
            t[i] = token(k + 1);
            std::memmove(t + i + 1, t + rest, std::strlen(text + rest) + 1);
            break;
        }
    }
}

// Truncation toward zero to a 32-bit integer. NaN, infinities and values outside the range give
// 0x80000000, as the processor's truncating conversion does; its low 16 bits are 0.
std::int32_t to_int32(double v) {
    if (!(v >= -2147483648.0 && v < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t low16(double v) {
    return to_int32(v) & 0xFFFF;
}

int precedence(unsigned char op) {
    switch (op) {
    case tok_plus:
    case tok_minus:
    case tok_eq:
    case tok_ne:
    case tok_le:
    case tok_lt:
    case tok_ge:
    case tok_gt:
        return 1;
    case tok_times:
    case tok_divide:
    case tok_percent:
        return 2;
    case tok_and:
    case tok_or:
    case tok_xor:
        return 3;
    default:
        return 0; // the base marker, and anything that is not an operator
    }
}

double operate(unsigned char op, double a, double b) {
    switch (op) {
    case tok_plus:
        return a + b;
    case tok_minus:
        return a - b;
    case tok_times:
        return a * b;
    case tok_divide:
        return a / b;
    case tok_percent:
        // "%" has the precedence of "*" and "/" but no arithmetic of its own. Whether a user
        // means a remainder or a percentage can't be told, and a guess would log plausible but
        // wrong numbers for months: NaN says plainly that it computes nothing.
        return not_a_number;
    case tok_and:
        return (low16(a) != 0 && low16(b) != 0) ? 1.0 : 0.0;
    case tok_or:
        return (a != 0 || b != 0) ? 1.0 : 0.0; // NaN counts as non-zero
    case tok_xor:
        return static_cast<double>((to_int32(a) ^ to_int32(b)) & 0xFFFF);
    case tok_eq:
        return a == b ? 1.0 : 0.0;
    case tok_ne:
        return a == b ? 0.0 : 1.0;
    case tok_le:
        return a <= b ? 1.0 : 0.0;
    case tok_lt:
        return a < b ? 1.0 : 0.0;
    case tok_ge:
        return a >= b ? 1.0 : 0.0;
    case tok_gt:
        return a > b ? 1.0 : 0.0;
    default:
        return not_a_number;
    }
}

// The stacks are bounds-checked: an entry that does not fit makes the formula unreadable (NaN)
// and is dropped, and nothing is ever read below an expression's base.
void push_value(work_area& w, double v) {
    if (w.value_count >= stack_size) {
        fail(w, formula_problem::too_deep);
        return;
    }
    w.values[w.value_count++] = v;
}

void push_operator(work_area& w, unsigned char op) {
    if (w.operator_count >= stack_size) {
        fail(w, formula_problem::too_deep);
        return;
    }
    w.operators[w.operator_count++] = static_cast<signed char>(op);
}

unsigned char top_operator(const work_area& w, int base) {
    return w.operator_count > base ? static_cast<unsigned char>(w.operators[w.operator_count - 1])
                                   : 0;
}

// Pops the top operator and its two values and pushes the result; `value_base` is the first
// value of the current expression.
void apply_top(work_area& w, int value_base) {
    const unsigned char op = static_cast<unsigned char>(w.operators[--w.operator_count]);
    if (w.value_count - value_base < 2) {
        fail(w, formula_problem::operand_expected, op);
        return;
    }
    if (op == tok_percent && w.problem == formula_problem::none) {
        w.problem = formula_problem::percent;
        w.problem_at = op;
    }
    const double b = w.values[--w.value_count];
    const double a = w.values[--w.value_count];
    push_value(w, operate(op, a, b));
}

void skip_blanks(work_area& w) {
    while (is_blank(*w.pos))
        ++w.pos;
}

bool ends_expression(unsigned char c) {
    return c == 0 || c == ')' || c == ',' || c == ':' || c == tok_to || c == tok_step ||
           c == tok_then;
}

// Charges units for what comes next; false (and the formula unreadable) past the budget.
bool charge(work_area& w, unsigned units) {
    w.spent += units;
    if (w.spent > budget_limit) {
        fail(w, formula_problem::too_long_a_calculation);
        return false;
    }
    return true;
}

double read_expression(work_area& w);

// Digits, an optional point and more digits; a further point restarts the fraction's divisor
// but keeps its digits (1.2.3 is 1 + 23/10). Any number of digits is read as the decimal number
// it spells, as a double: that is what the user wrote.
double read_number(work_area& w) {
    double whole = 0;
    double fraction = 0;
    double divisor = 1;
    bool after_point = false;
    for (;; ++w.pos) {
        const unsigned char c = *w.pos;
        if (is_digit(c)) {
            if (!after_point) {
                whole = whole * 10 + (c - '0');
            } else if (divisor < 1e300) { // digits this far down change nothing
                fraction = fraction * 10 + (c - '0');
                divisor *= 10;
            }
        } else if (c == '.') {
            after_point = true;
            divisor = 1;
        } else {
            break;
        }
    }
    return whole + fraction / divisor;
}

// One letter A-Z is column 0-25; A-M followed by any letter, or N followed by A-K, is a
// two-letter name (26 .. 374). The same rule as column_index(), without making a QString.
double read_column(work_area& w) {
    const int first = upper(*w.pos) - 'A';
    ++w.pos;
    int index = first;
    if (is_letter(*w.pos)) {
        const int second = upper(*w.pos) - 'A';
        if (first <= 'M' - 'A' || (first == 'N' - 'A' && second <= 'K' - 'A')) {
            index = (first + 1) * 26 + second;
            ++w.pos;
        }
    }
    // A column the table does not have has no value to give.
    if (w.table == nullptr || index >= w.table->size()) {
        fail(w, formula_problem::no_such_column);
        w.problem_column = index;
        return not_a_number;
    }
    const double value = w.table->at(index).value;
    // A column whose value did not arrive gives no result, whatever the formula does with it.
    if (std::isnan(value))
        w.missing = true;
    return value;
}

double read_operand(work_area& w) {
    skip_blanks(w);
    const unsigned char c = *w.pos;
    if (c == '!') {
        ++w.pos;
        if (!charge(w, step_cost))
            return 0;
        const std::int32_t bits = low16(read_operand(w));
        return static_cast<double>(~bits);
    }
    if (c == '(') {
        ++w.pos;
        ++w.depth;
        return read_expression(w);
    }
    if (c == tok_minus) {
        ++w.pos;
        if (!charge(w, step_cost))
            return 0;
        return -read_operand(w);
    }
    if (c == tok_abs) {
        ++w.pos;
        ++w.depth;
        return std::fabs(read_expression(w));
    }
    if (is_digit(c))
        return read_number(w);
    if (is_letter(c))
        return read_column(w);
    fail(w, c == 0 ? formula_problem::ends_early : formula_problem::operand_expected, c);
    return not_a_number;
}

double read_expression(work_area& w) {
    if (w.spent + expression_check > budget_limit) {
        fail(w, formula_problem::too_long_a_calculation);
        return 0;
    }
    const int operator_base = w.operator_count;
    const int value_base = w.value_count;
    push_operator(w, 0);
    double first = 0;
    if (charge(w, expression_cost))
        first = read_operand(w);
    push_value(w, first);

    while (!w.unreadable) {
        skip_blanks(w);
        const unsigned char op = *w.pos;
        if (ends_expression(op))
            break;
        const int incoming = precedence(op);
        if (incoming == 0) { // something other than an operator where one is expected
            fail(w, formula_problem::operator_expected, op);
            break;
        }
        ++w.pos;
        // Exactly one reduction per incoming operator; the base marker (precedence 0) is never
        // reduced, as every operator binds more tightly than it.
        if (incoming <= precedence(top_operator(w, operator_base)))
            apply_top(w, value_base);
        double operand = 0;
        if (charge(w, step_cost))
            operand = read_operand(w);
        push_value(w, operand);
        push_operator(w, op);
    }
    while (!w.unreadable && w.operator_count > operator_base + 1)
        apply_top(w, value_base);
    if (*w.pos == ')') {
        ++w.pos;
        --w.depth;
    }
    const double result =
        (!w.unreadable && w.value_count > value_base) ? w.values[w.value_count - 1] : not_a_number;
    w.operator_count = operator_base;
    w.value_count = value_base;
    return result;
}

// strlen that looks at no more than `limit` bytes.
size_t bounded_length(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

bool is_ascii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

// Reads the text (at most max_formula_bytes of ASCII) in `w`; the result as the evaluator gives it.
double run(work_area& w, const char* text, size_t length, const QVector<var_itm>& table) {
    std::memcpy(w.text, text, length);
    w.text[length] = 0;
    tokenise(w.text);
    w.pos = reinterpret_cast<const unsigned char*>(w.text);
    w.value_count = 0;
    w.operator_count = 0;
    w.spent = 0;
    w.unreadable = false;
    w.missing = false;
    w.table = &table;
    w.problem = formula_problem::none;
    w.problem_at = 0;
    w.problem_column = -1;
    w.depth = 0;
    const double result = read_expression(w);
    return (w.unreadable || w.missing) ? not_a_number : result;
}

double evaluate_text(const char* text, size_t length, const QVector<var_itm>& table) {
    // Bytes from 0x80 up would be taken for keyword tokens, so text that is not ASCII is not
    // read at all.
    if (length > static_cast<size_t>(max_formula_bytes) || !is_ascii(text, length))
        return not_a_number;
    work_area w;
    return run(w, text, length, table);
}

// A token or character as the user wrote it.
QString spelled(unsigned char c) {
    if (c >= token(1) && c <= token(keyword_count))
        return QString::fromLatin1(keywords[c - token(1)]);
    return QString(QLatin1Char(static_cast<char>(c)));
}

} // namespace

double evaluate_formula(const char* text, const QVector<var_itm>& table) {
    if (text == nullptr)
        return not_a_number;
    // One byte more than allowed tells a text that is too long.
    const size_t length = bounded_length(text, static_cast<size_t>(max_formula_bytes) + 1);
    return evaluate_text(text, length, table);
}

formula_check check_formula(const QString& formula, int columns) {
    if (formula.isEmpty())
        return {};
    if (!formula.startsWith(QLatin1Char('=')))
        return {formula_problem::no_equals_sign,
                QStringLiteral("A formula begins with \"=\"; this one is never computed.")};
    const QByteArray bytes = formula.mid(1).toUtf8();
    if (bytes.size() > max_pass_formula_bytes)
        return {formula_problem::too_long_a_text,
                QStringLiteral("Longer than %1 characters.").arg(max_pass_formula_bytes)};
    if (!is_ascii(bytes.constData(), static_cast<size_t>(bytes.size())))
        return {formula_problem::not_ascii,
                QStringLiteral("Only letters, digits and the operators of ASCII are read.")};
    // Every column with a value, so that what is reported is the text's own fault.
    QVector<var_itm> table(columns);
    for (var_itm& column : table)
        column.value = 0;
    work_area w;
    run(w, bytes.constData(), static_cast<size_t>(bytes.size()), table);
    if (w.problem == formula_problem::none) {
        // What the evaluator lets pass silently but the user surely did not mean.
        const unsigned char rest = *w.pos;
        if (w.depth < 0) { // the outermost expression ended at a ")" of its own

            w.problem = formula_problem::unmatched_close;
        } else if (rest != 0) {
            w.problem = formula_problem::operator_expected;
            w.problem_at = rest;
        } else if (w.depth > 0) {
            w.problem = formula_problem::unclosed;
        }
    }
    const QString at = QStringLiteral("\"%1\"").arg(spelled(w.problem_at));
    switch (w.problem) {
    case formula_problem::none:
        return {};
    case formula_problem::operand_expected:
        return {w.problem, QStringLiteral("A value or column is missing before %1.").arg(at)};
    case formula_problem::operator_expected:
        return {w.problem, QStringLiteral("An operator is missing before %1.").arg(at)};
    case formula_problem::ends_early:
        return {w.problem, QStringLiteral("The formula ends where a value or column belongs.")};
    case formula_problem::no_such_column:
        return {w.problem, QStringLiteral("There is no column %1 (the last is %2).")
                               .arg(column_letters(w.problem_column), column_letters(columns - 1))};
    case formula_problem::unclosed:
        return {w.problem, QStringLiteral("A \"(\" is not closed.")};
    case formula_problem::unmatched_close:
        return {w.problem, QStringLiteral("A \")\" closes nothing; the rest is not read.")};
    case formula_problem::too_deep:
        return {w.problem,
                QStringLiteral("Too deeply nested (at most %1 open parts).").arg(stack_size)};
    case formula_problem::too_long_a_calculation:
        return {w.problem, QStringLiteral("Too long a calculation (at most 19 values).")};
    case formula_problem::percent:
        return {w.problem,
                QStringLiteral("\"%\" computes nothing: write a division, e.g. D/E*100.")};
    default:
        return {w.problem, QStringLiteral("The formula cannot be read.")};
    }
}

QVector<int> compute_formulas(QVector<var_itm>& table) {
    QVector<int> computed;
    // The pass copies a formula through a buffer of 267 bytes and its terminating zero.
    char formula[max_pass_formula_bytes + 1];
    for (int i = 0; i < table.size(); ++i) {
        const QString& text = table.at(i).formula;
        if (!text.startsWith(QLatin1Char('=')))
            continue;
        const QByteArray bytes = text.mid(1).toUtf8();
        double result = not_a_number;
        // A longer formula is not cut to fit: a cut formula computes something the user did
        // not write.
        if (bytes.size() <= max_pass_formula_bytes) {
            std::memcpy(formula, bytes.constData(), static_cast<size_t>(bytes.size()));
            formula[bytes.size()] = 0;
            result = evaluate_text(formula, static_cast<size_t>(bytes.size()), table);
        }
        table[i].value = result;
        table[i].value_text = value_text_of(result);
        table[i].log_decimals = log_min_decimals;
        computed.append(i);
    }
    return computed;
}
