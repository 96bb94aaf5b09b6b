/*
 * Turns fault texts from the command line into modem_fault values, and gathers the faults that
 * apply to one call number into a call_faults summary. parse_modem_fault first checks the whole
 * text against one regular expression, then looks the name up in a table that gives its kind,
 * whether it takes a count, and its default count. for_call goes over the fault list in order. For
 * counted kinds a later match overwrites an earlier one, while flags, once set, stay set.
 */
#include "modem_faults.h"

#include <QRegularExpression>

namespace {

// One row per fault name: the kind it maps to, whether an "=n" is allowed, and the n used when it
// is left out.
struct fault_name {
    const char* name;
    int kind;
    bool counted; // takes "=n"
    int default_n;
};

// The first capture of the regular expression is compared with these names exactly. The names are
// all distinct, so their order does not matter.
const fault_name fault_names[] = {{"no-answer", modem_fault::no_answer, false, 0},
                                  {"busy", modem_fault::busy, false, 0},
                                  {"no-carrier", modem_fault::no_carrier, false, 0},
                                  {"cut-line", modem_fault::cut_line, true, 1},
                                  {"drop", modem_fault::drop, true, 1},
                                  {"reset", modem_fault::reset, true, 3},
                                  {"no-hello", modem_fault::no_hello, false, 0}};

// Stores the message only when the caller passed error, and returns false. The callers in this
// file ignore that result and return nullopt themselves.
bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

} // namespace

std::optional<modem_fault> parse_modem_fault(const QString& text, QString* error) {
    // Numbers are capped at six digits, so toInt cannot overflow. For example, "drop=7@1" yields
    // the name drop, n 7 and call 1, while "reset@2" takes its n of 3 from the table.
    static const QRegularExpression form(
        QStringLiteral("^([a-z-]+)(?:=([0-9]{1,6}))?(?:@([0-9]{1,6}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        fail(error, QStringLiteral("a fault is name[=n][@call], not %1").arg(text));
        return std::nullopt;
    }
    for (const fault_name& f : fault_names) {
        if (m.captured(1) != QLatin1String(f.name))
            continue;
        modem_fault fault;
        fault.kind = f.kind;
        // n and call are filled in before the checks, so the counted check can test the value that
        // was actually read.
        fault.n = m.captured(2).isEmpty() ? f.default_n : m.captured(2).toInt();
        fault.call = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        // The form alone accepts any number, so "busy=2" matches the regular expression but is
        // refused here.
        if (!f.counted && !m.captured(2).isEmpty()) {
            fail(error, QStringLiteral("the fault %1 takes no number").arg(m.captured(1)));
            return std::nullopt;
        }
        // A missing n already takes the default of 1 or 3, so only an explicit "=0", as in
        // "drop=0", fails this check.
        if (f.counted && fault.n < 1) {
            fail(error, QStringLiteral("the fault %1 needs a number from 1").arg(m.captured(1)));
            return std::nullopt;
        }
        return fault;
    }
    fail(error, QStringLiteral("unknown fault %1 (no-answer, busy, no-carrier, cut-line, drop, "
                               "reset, no-hello)")
                    .arg(m.captured(1)));
    return std::nullopt;
}

// Each fault whose call is 0 or equals call_number is applied. Given drop=3 followed by drop=5@2,
// call 2 gets drop 5 and every other call gets drop 3.
call_faults call_faults::for_call(const QVector<modem_fault>& faults, int call_number) {
    call_faults c;
    for (const modem_fault& f : faults) {
        if (!f.applies_to(call_number))
            continue;
        switch (f.kind) {
        case modem_fault::no_answer:
            c.no_answer = true;
            break;
        case modem_fault::busy:
            c.busy = true;
            break;
        case modem_fault::no_carrier:
            c.no_carrier = true;
            break;
        case modem_fault::cut_line:
            c.cut_line = f.n;
            break;
        case modem_fault::drop:
            c.drop = f.n;
            break;
        case modem_fault::reset:
            c.reset = f.n;
            break;
        case modem_fault::no_hello:
            c.no_hello = true;
            break;
        default:
            break;
        }
    }
    return c;
}
