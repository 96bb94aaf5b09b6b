// The variable list file: read, written back and read again.

#include "parse_vars_cfg.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Any crash or sanitizer finding in parsing, writing or parsing again fails the input; the results
// themselves are not compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QVector<var_itm> table;
    reset_var_table(table, default_column_count);
    parse_vars_cfg::apply(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)),
        table);
    // The text written from the parsed table is parsed once more, so the parser also meets its own
    // output and not only raw bytes.
    const QByteArray written = parse_vars_cfg::document_text(table);
    QVector<var_itm> again;
    reset_var_table(again, default_column_count);
    parse_vars_cfg::apply(written, again);
    return 0;
}
