#include "lcd_layout.h"

#include <QtGlobal>

lcd_layout decode_layout(int code) {
    lcd_layout layout;
    layout.columns = qBound(1, code >> 4, 8);
    const int rows = code & 15;
    const int count = rows == 0 ? layout.columns : qMin(rows, 8) * layout.columns;
    // Up to 8 x 8 decodes from a hand-edited file; the window has 32 slots, so the grid is
    // filled row by row up to them rather than refusing the layout.
    layout.count = qMin(count, lcd_slot_count);
    return layout;
}

const QVector<lcd_layout_entry>& lcd_layout_entries() {
    // The first three labels read rows x columns, the others columns x rows: users know them so.
    static const QVector<lcd_layout_entry> entries = {
        {"1 (1x1)", 17},  {"2 (1x2)", 33},  {"3 (1x3)", 49},   {"4 (2x2)", 34},
        {"6 (3x2)", 50},  {"6 (2x3)", 35},  {"9 (3x3)", 51},   {"8 (4x2)", 66},
        {"8 (2x4)", 36},  {"10 (5x2)", 82}, {"10 (2x5)", 37},  {"12 (4x3)", 67},
        {"12 (3x4)", 52}, {"16 (4x4)", 68}, {"32 (8x4)", 132}, {"32 (4x8)", 72},
    };
    return entries;
}
