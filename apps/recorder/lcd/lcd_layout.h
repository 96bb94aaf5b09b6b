#pragma once

#include <QString>
#include <QVector>

// Panel layouts of an LCD window. A layout code's high nibble gives the number of columns, its
// low nibble the number of rows; the window holds at most lcd_slot_count panels.
constexpr int lcd_slot_count = 32;

struct lcd_layout {
    int columns = 1;
    int count = 1; // panels placed, 1 .. lcd_slot_count

    // Grid place of panel i (counting from 0).
    int row_of(int i) const { return i / columns; }
    int column_of(int i) const { return i % columns; }
};

lcd_layout decode_layout(int code);

// The entries of the "Number of panels" menu, in menu order.
struct lcd_layout_entry {
    const char* text;
    int code;
};
const QVector<lcd_layout_entry>& lcd_layout_entries();
