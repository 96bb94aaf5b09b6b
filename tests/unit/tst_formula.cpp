/*
 * Tests the formula evaluator and the formula pass that writes computed values back into a
 * variable table. Before each test, init() builds a fresh 255-column table, and small helpers read
 * and write its cells through the table's with() accessor. Data-driven rows pin the evaluator's
 * precedence, operator results, literal parsing, limits and NaN cases. The pass tests drive
 * sdi12_core::run_formula_pass and check which cells change, in what order, and how the cell
 * pointer moves. The last group checks the problem codes and messages that check_formula gives for
 * formulas as entered.
 */
#include "core_test_access.h"
#include "formula.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "variable_table.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// n operands at one level: "1+1+...+1".
QByteArray sum_of_ones(int n) {
    // Builds a sum with n operands, so 3 gives "1+1+1". For n of 1 or less the loop does not run
    // and the text is just "1".
    QByteArray text("1");
    for (int i = 1; i < n; ++i)
        text += "+1";
    return text;
}

} // namespace

// Each private slot is a QtTest case. init() runs before each one and replaces the table, so
// values and formulas set in one test never reach the next.
class tst_formula : public QObject {
    Q_OBJECT

    // Every test function has a table of its own.
    std::unique_ptr<variable_table> variables;

    // Column indexes are zero-based: 3 is D, 9 is J, 26 is AA and 254 is IU.
    void set_column(int column, double value) {
        variables->with([&](QVector<var_itm>& t) { t[column].value = value; });
    }
    void set_formula(int column, const QString& formula) {
        variables->with([&](QVector<var_itm>& t) { t[column].formula = formula; });
    }
    double value_of(int column) const {
        return variables->with([&](const QVector<var_itm>& t) { return t.at(column).value; });
    }
    QString value_text(int column) const {
        return variables->with([&](const QVector<var_itm>& t) { return t.at(column).value_text; });
    }
    // Evaluates a NUL-terminated formula against the table inside a single with() call, so the
    // evaluation sees the table as one unit.
    double evaluate(const char* text) const {
        return variables->with(
            [&](const QVector<var_itm>& t) { return evaluate_formula(text, t); });
    }

private Q_SLOTS:
    void init() {
        // 255 columns, A through IU. IU has index 254, which the last-column row reads.
        variables = std::make_unique<variable_table>(255);
        set_column(3, 10);           // D
        set_column(4, 2);            // E
        set_column(26, 7);           // AA
        set_column(254, 5);          // IU, the last column
        // J holds NaN, the marker of a reading that did not arrive, which the missing-value rows
        // of evaluates_data use.
        set_column(9, not_a_number); // J: no value
    }

    void evaluates_data() {
        QTest::addColumn<QByteArray>("formula");
        QTest::addColumn<double>("expected");
        // With D = 10 and E = 2.
        QTest::newRow("mixed precedence") << QByteArray("D*2.5+1") << 26.0;
        // The minus applies to D alone before *, so this is (-10)*2.
        QTest::newRow("unary minus binds one operand") << QByteArray("-D*E") << -20.0;
        // -10 in its low 16 bits is 65526, and 65526 xor 2 is 65524. The minus therefore reaches D
        // before ^ takes its operand.
        QTest::newRow("unary minus before ^") << QByteArray("-D^E") << 65524.0;
        QTest::newRow("double minus") << QByteArray("--D") << 10.0;
        QTest::newRow("lower-case columns") << QByteArray("d+e") << 12.0;
        QTest::newRow("blanks") << QByteArray(" \tD  +\tE ") << 12.0;
        QTest::newRow("two-letter column") << QByteArray("AA*2") << 14.0;
        QTest::newRow("last column") << QByteArray("iu") << 5.0;
        QTest::newRow("equal") << QByteArray("D=10") << 1.0;
        QTest::newRow("not equal") << QByteArray("D<>10") << 0.0;
        QTest::newRow("less or equal") << QByteArray("D<=10") << 1.0;
        QTest::newRow("less") << QByteArray("D<10") << 0.0;
        QTest::newRow("greater or equal") << QByteArray("E>=D") << 0.0;
        QTest::newRow("greater") << QByteArray("D>E") << 1.0;
        // ^ is exclusive or on integers, not a power: 2 (binary 10) xor 3 (binary 11) is 1.
        QTest::newRow("xor") << QByteArray("2^3") << 1.0;
        QTest::newRow("and truncates") << QByteArray("0.5&1") << 0.0;
        // & and | give 1 or 0 rather than a bitwise result: 10 & 2 would be 2 bitwise, but 1 is
        // expected. 65536 & 1 gives 0 because the low 16 bits of 65536 are zero.
        QTest::newRow("and") << QByteArray("D&E") << 1.0;
        QTest::newRow("and of low 16 bits") << QByteArray("65536&1") << 0.0;
        QTest::newRow("or") << QByteArray("7|0") << 1.0;
        QTest::newRow("or of zeros") << QByteArray("0|0") << 0.0;
        // Because ^ binds more tightly, 3^1 is reduced first to 2, and then 2*2 gives 4.
        QTest::newRow("^ binds more tightly than *") << QByteArray("2*3^1") << 4.0;
        // Comparison sits at the level of + and runs left to right: (1=1) is 1, plus 1 gives 2.
        QTest::newRow("comparison binds like +") << QByteArray("1=1+1") << 2.0;
        // Not the usual -1: the expected -9 is 1-(6+4), so once 2*3 is reduced, the pending + is
        // applied before the earlier -. The next row, 6-(20+6) = -20, shows the same order.
        QTest::newRow("one reduction per operator") << QByteArray("1-2*3+4") << -9.0;
        QTest::newRow("one reduction, longer") << QByteArray("2*3-4*5+6") << -20.0;
        QTest::newRow("same precedence left to right") << QByteArray("1-2-3") << -4.0;
        QTest::newRow("division left to right") << QByteArray("D/E/5") << 1.0;
        QTest::newRow("parentheses") << QByteArray("(D+E)*2") << 24.0;
        QTest::newRow("nested parentheses") << QByteArray("((D-(E+1))*(2))") << 14.0;
        // A missing ) at the end is tolerated, and a stray ) stops reading, so the *2 after it is
        // ignored.
        QTest::newRow("unclosed parenthesis") << QByteArray("(D+E") << 12.0;
        QTest::newRow("stray ) ends the formula") << QByteArray("D+E)*2") << 12.0;
        QTest::newRow("TO ends the expression") << QByteArray("D TO 5") << 10.0;
        QTest::newRow("STEP ends the expression") << QByteArray("D step 5") << 10.0;
        QTest::newRow("THEN ends the expression") << QByteArray("D THEN 5") << 10.0;
        QTest::newRow("comma ends the expression") << QByteArray("D,5") << 10.0;
        QTest::newRow("colon ends the expression") << QByteArray("D:5") << 10.0;
        // Without a blank after it, TO is not taken as a keyword, and the text leaves no readable
        // result.
        QTest::newRow("TO before a digit is no keyword") << QByteArray("D TO5") << not_a_number;
        QTest::newRow("divide by zero") << QByteArray("1/0") << inf;
        QTest::newRow("negative divide by zero") << QByteArray("-1/0") << -inf;
        QTest::newRow("zero by zero") << QByteArray("0/0") << not_a_number;
        QTest::newRow("NaN equal") << QByteArray("(0/0)=(0/0)") << 0.0;
        QTest::newRow("NaN not equal") << QByteArray("(0/0)<>1") << 1.0;
        QTest::newRow("NaN less") << QByteArray("(0/0)<1") << 0.0;
        QTest::newRow("NaN or") << QByteArray("(0/0)|0") << 1.0;
        QTest::newRow("NaN and") << QByteArray("(0/0)&1") << 0.0;
        QTest::newRow("infinity and") << QByteArray("(1/0)&1") << 0.0;
        // ! takes the low 16 bits as unsigned and gives -x-1. So !0 is -1, and !65537 reduces to
        // !1 = -2. -1 becomes 65535, so !-1 is -65536.
        QTest::newRow("not 0") << QByteArray("!0") << -1.0;
        QTest::newRow("not 1") << QByteArray("!1") << -2.0;
        QTest::newRow("not keeps low 16 bits") << QByteArray("!65537") << -2.0;
        QTest::newRow("not of a negative") << QByteArray("!-1") << -65536.0;
        QTest::newRow("abs") << QByteArray("ABS(-3)") << 3.0;
        QTest::newRow("abs lower case") << QByteArray("abs(E-D)+1") << 9.0;
        QTest::newRow("abs of NaN") << QByteArray("ABS(0/0)") << not_a_number;
        QTest::newRow("percent") << QByteArray("D%3") << not_a_number;
        QTest::newRow("integer") << QByteArray("1234") << 1234.0;
        QTest::newRow("fraction") << QByteArray("12.5") << 12.5;
        QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
        QTest::newRow("points only") << QByteArray("1.........") << 1.0;
        QTest::newRow("second point restarts the divisor") << QByteArray("1.2.3") << 3.3;
        QTest::newRow("long literal") << QByteArray("12345678901") << 12345678901.0;
        QTest::newRow("long fraction") << QByteArray("0.00000000015") << 0.00000000015;
        // 400 nines overflow a double and come out as infinity, not NaN.
        QTest::newRow("literal beyond double") << QByteArray(400, '9') << inf;
        // At most 19 operands fit in one calculation, and the 20th turns the result into NaN.
        // check_formula reports the same bound as too_long_a_calculation.
        QTest::newRow("19 operands fit the budget") << sum_of_ones(19) << 19.0;
        QTest::newRow("20 operands exceed it") << sum_of_ones(20) << not_a_number;
        QTest::newRow("no exponent form") << QByteArray("1E3") << not_a_number;
        QTest::newRow("no leading point") << QByteArray(".5") << not_a_number;
        QTest::newRow("no unary plus") << QByteArray("+5") << not_a_number;
        QTest::newRow("two operands without operator") << QByteArray("D E") << not_a_number;
        QTest::newRow("NL is N and a stray L") << QByteArray("NL") << not_a_number;
        // Two-letter columns count on from AA = 26, so NK lies well past IU = 254. IF would name
        // column 239, inside the table, but it reads as a keyword instead.
        QTest::newRow("column beyond the table") << QByteArray("NK") << not_a_number;
        QTest::newRow("column IF is a keyword") << QByteArray("IF") << not_a_number;
        // J has no value (it did not arrive): whatever a formula does with it, no result.
        QTest::newRow("missing value") << QByteArray("J+1") << not_a_number;
        QTest::newRow("missing value compared") << QByteArray("J=1") << not_a_number;
        QTest::newRow("missing value or") << QByteArray("J|1") << not_a_number;
        QTest::newRow("missing value in ABS") << QByteArray("ABS(J)*0") << not_a_number;
        // A 799-byte formula is still read whole, while the 800-byte row of the next table gives
        // NaN, so the evaluator's bound lies between the two.
        QTest::newRow("799 bytes") << QByteArray("D") + QByteArray(798, ' ') << 10.0;
    }
    void evaluates() {
        QFETCH(QByteArray, formula);
        QFETCH(double, expected);
        // QCOMPARE on doubles treats NaN as equal to NaN, and infinities of the same sign as
        // equal. One comparison therefore covers finite, infinite and NaN expectations.
        QCOMPARE(evaluate(formula.constData()), expected);
    }

    // What the evaluator cannot read: it must come back (no crash, no read or write outside its
    // buffers, which the sanitizer builds check) with NaN.
    void unreadable_formulas_give_nan_data() {
        QTest::addColumn<QByteArray>("formula");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blanks only") << QByteArray("   ");
        QTest::newRow("garbage") << QByteArray("#$@?~");
        QTest::newRow("operators only") << QByteArray("+-*/%&|^=<><=>=");
        QTest::newRow("trailing operator") << QByteArray("D+");
        QTest::newRow("keyword as operand") << QByteArray("LET");
        QTest::newRow("keyword as operator") << QByteArray("D PRINT E");
        QTest::newRow("function without meaning") << QByteArray("CHR$(65)");
        // These rows push nesting, operator chains and length past what the evaluator takes. Each
        // must give NaN, never a partial value.
        QTest::newRow("30 nested parentheses") << QByteArray(30, '(') + "D" + QByteArray(30, ')');
        QTest::newRow("30 unclosed parentheses") << QByteArray(30, '(');
        QTest::newRow("deep abs") << QByteArray("ABS(").repeated(30) + "D";
        QTest::newRow("deep nesting") << QByteArray("1+(").repeated(60) + "1";
        QTest::newRow("many nots") << QByteArray(100, '!') + "D";
        QTest::newRow("many minuses") << QByteArray(100, '-') + "D";
        QTest::newRow("long sum") << QByteArray("D+").repeated(150) + "D";
        QTest::newRow("climbing precedence") << QByteArray("1+2*3^").repeated(40) + "1";
        QTest::newRow("800 bytes") << QByteArray("D") + QByteArray(799, ' ');
        QTest::newRow("800 digits") << QByteArray(800, '7');
        QTest::newRow("non-ASCII") << QByteArray("D+\xc3\xa4");
        QTest::newRow("token bytes") << QByteArray("1\xa2\x31"); // would be "1+1" as tokens
    }
    void unreadable_formulas_give_nan() {
        QFETCH(QByteArray, formula);
        const double result = evaluate(formula.constData());
        // The failure message prints the value that came back; QVERIFY alone would only report
        // false.
        QVERIFY2(std::isnan(result), qPrintable(QString::number(double(result))));
    }

    // A vibrating-wire piezometer's pressure from its frequency squared, in double precision.
    void frequency_squared_in_double_precision() {
        const double f = 2487.3456;
        set_column(3, f);
        // D is overwritten with a frequency whose square is about 6.19 million, a size at which
        // float and double results differ.
        const double result = evaluate("D*D*0.001-3.5");
        QCOMPARE(QByteArray::number(result, 'f', 9),
                 QByteArray::number(f * f * 0.001 - 3.5, 'f', 9));
        // The test requires exact equality, not just nine decimals, so the evaluator must do the
        // same double operations in the same order as this expression.
        QVERIFY(result == f * f * 0.001 - 3.5);
        // Single precision would have lost the sixth decimal the log shows.
        QVERIFY(std::fabs(double(float(f) * float(f) * 0.001f - 3.5f) - result) > 1e-6);
    }

    void pass_evaluates_only_rows_beginning_with_equals() {
        sdi12_core core{*variables};
        set_column(5, 99);
        set_formula(5, QStringLiteral("D+1")); // no "="
        // Only a formula whose first character is = runs. F and G keep the values set here, while
        // H gets D+1 = 11 and its text form is updated too.
        set_formula(6, QStringLiteral(" =D")); // not at the start either
        set_column(6, 98);
        set_formula(7, QStringLiteral("=D+1"));
        core.run_formula_pass();
        QCOMPARE(value_of(5), 99.0);
        QCOMPARE(value_of(6), 98.0);
        QCOMPARE(value_of(7), 11.0);
        QCOMPARE(value_text(7), QStringLiteral("11"));
    }

    // The pass walks the columns from low to high, and each formula reads the table as the earlier
    // formulas of the same pass left it.
    void pass_runs_in_column_order() {
        sdi12_core core{*variables};
        set_column(8, 100);
        set_formula(5, QStringLiteral("=I"));   // sees I as it stood: 100
        set_formula(6, QStringLiteral("=D*2")); // 20
        set_formula(7, QStringLiteral("=G+1")); // sees the new G: 21
        set_formula(8, QStringLiteral("=H+F")); // 21 + 100
        core.run_formula_pass();
        QCOMPARE(value_of(5), 100.0);
        QCOMPARE(value_of(6), 20.0);
        QCOMPARE(value_of(7), 21.0);
        QCOMPARE(value_of(8), 121.0);
    }

    void pass_moves_the_cell_pointer_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("pointer");
        QTest::newRow("a column of the record") << 20 << 20;
        // The pointer moves to a formula's column so the record includes it, but for a formula in
        // column 250 it is expected to stop at 240. highest_cell follows the pointer.
        QTest::newRow("beyond the record's last cell") << 250 << 240;
    }
    void pass_moves_the_cell_pointer() {
        QFETCH(int, column);
        QFETCH(int, pointer);
        sdi12_core core{*variables};
        core_test_access access(core);
        // The pointer starts at 9, below both formula columns, so any move comes from the pass.
        core.set_cell_pointer(cell_move::to, 9); // measured values reached column 9
        set_formula(column, QStringLiteral("=E"));
        core.run_formula_pass();
        QCOMPARE(access.cell_pointer(), pointer);
        QCOMPARE(access.highest_cell(), pointer);
        QCOMPARE(value_of(column), 2.0);
    }

    void pass_formula_length_limit_data() {
        QTest::addColumn<int>("blanks");
        QTest::addColumn<double>("expected");
        // The limit counts the text after the =: "=D" plus 266 blanks is 267 such bytes and still
        // evaluates, while one more blank gives NaN. check_formula names 267 as its bound too.
        QTest::newRow("267 bytes") << 266 << 10.0;
        QTest::newRow("268 bytes") << 267 << double(not_a_number);
    }
    void pass_formula_length_limit() {
        QFETCH(int, blanks);
        QFETCH(double, expected);
        sdi12_core core{*variables};
        set_formula(5, QStringLiteral("=D") + QString(blanks, QLatin1Char(' ')));
        core.run_formula_pass();
        QCOMPARE(value_of(5), expected);
    }

    void pass_shows_infinity_and_nan_as_text() {
        sdi12_core core{*variables};
        set_formula(5, QStringLiteral("=1/0"));
        set_formula(6, QStringLiteral("=garbage"));
        core.run_formula_pass();
        // Infinity and NaN are written as the texts inf and nan, and =garbage is unreadable, so it
        // yields NaN.
        QCOMPARE(value_text(5), QStringLiteral("inf"));
        QCOMPARE(value_text(6), QStringLiteral("nan"));
    }

    // Two stations in one process (a test, a tool) share nothing: a pass computes the formulas
    // of its own core's table from that table's values.
    void a_pass_reads_and_writes_its_own_table_only() {
        sdi12_core core{*variables};
        variable_table other_variables(255);
        sdi12_core other{other_variables};
        set_formula(5, QStringLiteral("=D+E"));
        other_variables.with([](QVector<var_itm>& t) {
            t[3].value = 100;
            t[5].formula = QStringLiteral("=D*2");
        });
        core.run_formula_pass();
        QCOMPARE(value_of(5), 12.0);
        // The other table's F stays 0 until the other core runs its own pass. It then becomes D*2
        // = 200 from that table's D of 100, while this table's F keeps D+E = 12.
        QCOMPARE(other_variables.lock()->at(5).value, 0.0);
        other.run_formula_pass();
        QCOMPARE(other_variables.lock()->at(5).value, 200.0);
        QCOMPARE(value_of(5), 12.0);
    }

    void core_runs_the_pass_at_the_end_of_a_cycle() {
        sdi12_core core{*variables};
        set_formula(5, QStringLiteral("=7"));
        core_test_access access(core);
        // No link and no program: the cycle ends at once and runs the pass.
        test_home home;
        core.CommMode = 3;
        core.start_stop_logging(1);
        // run_once is called until the first record is counted, with a limit of 20 calls, so a
        // cycle that never ends fails the comparisons instead of hanging.
        for (int i = 0; i < 20 && core.record_counter() == 0; ++i)
            core.run_once();
        QCOMPARE(core.record_counter(), 1);
        QCOMPARE(value_of(5), 7.0);
        QCOMPARE(access.highest_cell(), 5); // the record reaches the formula's column
    }

    void evaluations_from_several_threads_do_not_overlap() {
        // Run under ThreadSanitizer this shows the table is guarded and evaluations share no
        // work area.
        sdi12_core core{*variables};
        // With D = 10 and E = 2 this is 20 + 16 = 36, and G = F+1 gives 37. The concurrent
        // rewrites of H must not change either value.
        set_formula(5, QStringLiteral("=D*E+(D-E)*2"));
        set_formula(6, QStringLiteral("=F+1"));
        std::thread pass([&] {
            for (int i = 0; i < 300; ++i)
                core.run_formula_pass();
        });
        std::atomic<int> wrong{0};
        std::thread other([&] {
            for (int i = 0; i < 300; ++i) {
                if (evaluate("(D+E)*2") != 24.0)
                    ++wrong;
            }
        });
        // The main thread rewrites H's formula while the pass runs, so writes and pass reads of
        // the same table overlap in time.
        for (int i = 0; i < 300; ++i)
            set_formula(7, QStringLiteral("=G+%1").arg(i));
        pass.join();
        other.join();
        QCOMPARE(wrong.load(), 0);
        // Checked only after both threads are joined, so the last pass has finished.
        QCOMPARE(value_of(5), 36.0);
        QCOMPARE(value_of(6), 37.0);
    }

    // What a formula cell says when it is entered (over a table of 30 columns, A..AD).
    void check_when_entered_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("message"); // a part of it
        using p = formula_problem;
        QTest::newRow("empty: no formula") << "" << int(p::none) << "";
        QTest::newRow("good") << "=D*2+(E-1)/3" << int(p::none) << "";
        QTest::newRow("ABS and comparisons") << "=ABS(D-E)>=2" << int(p::none) << "";
        QTest::newRow("no equals sign") << "D+1" << int(p::no_equals_sign) << "begins with \"=\"";
        QTest::newRow("operator for a value")
            << "=D*+(Z" << int(p::operand_expected) << "missing before \"+\"";
        QTest::newRow("ends after an operator") << "=D+" << int(p::ends_early) << "ends";
        QTest::newRow("two values in a row")
            << "=D 2" << int(p::operator_expected) << "operator is missing before \"2\"";
        QTest::newRow("unknown character") << "=D+#" << int(p::operand_expected) << "\"#\"";
        QTest::newRow("column beyond the table")
            << "=AE+1" << int(p::no_such_column) << "no column AE (the last is AD)";
        QTest::newRow("unclosed") << "=(D+1" << int(p::unclosed) << "not closed";
        QTest::newRow("a ) too many") << "=D)+1" << int(p::unmatched_close) << "closes nothing";
        QTest::newRow("percent") << "=D%E" << int(p::percent) << "computes nothing";
        QTest::newRow("too many values") << "=" + QString::fromLatin1(sum_of_ones(20))
                                         << int(p::too_long_a_calculation) << "at most 19";
        QTest::newRow("not ASCII") << QStringLiteral("=D\u00b72") << int(p::not_ascii) << "ASCII";
        QTest::newRow("too long") << "=" + QString(268, QLatin1Char('1')) << int(p::too_long_a_text)
                                  << "267";
    }
    void check_when_entered() {
        QFETCH(QString, formula);
        QFETCH(int, problem);
        QFETCH(QString, message);
        // Checked against a table of 30 columns, so AD (index 29) is the last valid column and AE
        // is reported as missing.
        const formula_check check = check_formula(formula, 30);
        QCOMPARE(int(check.problem), problem);
        QVERIFY2(check.message.contains(message), qPrintable(check.message));
        // A message appears exactly when there is a problem: it is empty for none and non-empty
        // otherwise.
        QCOMPARE(check.message.isEmpty(), problem == int(formula_problem::none));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include supplies the
// meta-object for the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_formula)
#include "tst_formula.moc"
