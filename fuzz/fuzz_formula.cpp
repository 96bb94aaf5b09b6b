// The formula evaluator on arbitrary text, alone and through the per-record pass.

#include "formula.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

QVector<var_itm> columns_with_values() {
    QVector<var_itm> table;
    reset_var_table(table, default_column_count);
    for (int i = 3; i < table.size(); ++i)
        table[i].value = i * 1.5;
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QVector<var_itm> columns = columns_with_values();
    // Zero-terminated, with the terminator possibly well before the end.
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    evaluate_formula(text.constData(), columns);

    // The pass takes formulas from the table, as typed in the Formulas table.
    QVector<var_itm> table = columns;
    table[5].formula = QLatin1Char('=') + QString::fromUtf8(text);
    table[6].formula = QStringLiteral("=F+1");
    compute_formulas(table);
    return 0;
}
