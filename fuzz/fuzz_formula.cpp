// The formula evaluator on arbitrary text, alone and through the per-record pass.

#include "formula.h"
#include "sdi12_core.h"
#include "varlist.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

sdi12_core* fuzz_core() {
    static sdi12_core core;
    return &core;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    varlist.with([](QVector<var_itm>& t) {
        reset_var_table(t, default_column_count);
        for (int i = 3; i < t.size(); ++i)
            t[i].value = i * 1.5;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Zero-terminated, with the terminator possibly well before the end.
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    evaluate_formula(text.constData());

    // The pass takes formulas from the table, as typed in the Formulas table.
    varlist.with([&](QVector<var_itm>& t) {
        t[5].formula = QLatin1Char('=') + QString::fromUtf8(text);
        t[6].formula = QStringLiteral("=F+1");
    });
    compute_formulas(*fuzz_core());
    return 0;
}
