// The panels of an LCD window on screen: placing them, showing values and colours, fitting the
// label fonts.
#include "lcd_window.h"

#include "lcd_number.h"
#include "lcd_text.h"
#include "variable_table.h"

#include <QAction>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>

#include <limits>

// Snapshot of one slot's column, taken by read_columns; a default entry (valid false) stands for a
// slot with no panel or a link outside the table.
struct lcd_window::column_view {
    bool valid = false; // the link names a column
    QString name;
    QString units;
    double value = 0;
    int alarm = 0; // alarm_state(1): 0 normal, 1 alarm, 2 alert
};

// The whole copy runs inside variables_.with, so the table is read under its lock once for all 32
// slots. A slot is skipped, and stays invalid, when it has no panel or its link is outside
// 0..size-1: with 30 columns, a link of 30 or -1 gives an invalid view.
lcd_window::column_views lcd_window::read_columns() const {
    return variables_.with([this](const QVector<var_itm>& table) {
        column_views views;
        for (size_t i = 0; i < lcd_slots.size(); ++i) {
            const int link = lcd_slots[i].link;
            if (!lcd_slots[i].has_widgets() || link < 0 || link >= table.size())
                continue;
            const var_itm& v = table.at(link);
            // Before its first value a column holds 0, which is no reading: it shows as missing
            // and fails no alarm level.
            if (v.value_text.isEmpty())
                views[i] = {true, v.name, v.units, std::numeric_limits<double>::quiet_NaN(), 0};
            else
                views[i] = {true, v.name, v.units, v.value, v.alarm_state(1)};
        }
        return views;
    });
}

namespace {

// Copies the widget's palette, replaces the WindowText brush and sets it back; the digits, titles
// and units all get their colour this way.
void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::WindowText, QBrush(colour, Qt::SolidPattern)); // all groups
    widget->setPalette(palette);
}

// An empty title or units text shows as a single dot.
QString or_dot(const QString& text) {
    return text.isEmpty() ? QStringLiteral(".") : text;
}

} // namespace

// Every panel is deleted first, so slots beyond the new count lose their widgets and has_widgets
// turns false; their title, units, value and link stay in the slot. layout.count panels are then
// built afresh and placed where the decoded layout puts them. No colours or fonts are set here;
// apply_appearance gives them to the new panels.
void lcd_window::relayout(int code) {
    for (lcd_slot& s : lcd_slots) {
        delete s.container; // leaves the grid with it
        s.container = nullptr;
        s.title_label = nullptr;
        s.units_label = nullptr;
        s.number = nullptr;
    }
    const lcd_layout layout = decode_layout(code);
    for (int i = 0; i < layout.count; ++i) {
        lcd_slot& s = lcd_slots[size_t(i)];
        s.container = new QWidget;
        s.container->setObjectName(QStringLiteral("panel_%1").arg(i + 1));
        auto* cell = new QGridLayout(s.container);
        s.title_label = new QLabel(s.container);
        s.units_label = new QLabel(s.container);
        s.number = new lcd_number(s.container);
        s.number->setDigitCount(7);
        s.number->setSmallDecimalPoint(true);
        // Filled segments: the alarm and alert colours then cover the whole digit.
        s.number->setSegmentStyle(QLCDNumber::Filled);
        // Title and units sit side by side on row 1; the number spans rows 2 to 6 across both
        // columns.
        cell->addWidget(s.title_label, 1, 0);
        cell->addWidget(s.units_label, 1, 1);
        cell->addWidget(s.number, 2, 0, 5, 2);
        grid->addWidget(s.container, layout.row_of(i), layout.column_of(i));
        // The new panel shows the values kept in its slot at once, without waiting for the next
        // refresh.
        display_slot(i);
    }
    layout_number = QString::number(code);
}

void lcd_window::display_slot(int index) {
    const lcd_slot& s = lcd_slots[size_t(index)];
    if (!s.has_widgets())
        return;
    s.title_label->setText(or_dot(s.title));
    s.units_label->setText(or_dot(s.units));
    s.number->show_text(lcd_text(s.value));
}

// Snapshots the columns under the lock, then updates the slots outside it. With redisplay false,
// only the stored title, units and value change and the screen keeps its text; the digit colours
// are set in either case.
void lcd_window::refresh_values(bool redisplay) {
    const column_views views = read_columns();
    for (int i = 0; i < lcd_slot_count; ++i) {
        const column_view& v = views[size_t(i)];
        if (!v.valid)
            continue; // a slot linked to no column keeps what it had
        lcd_slot& s = lcd_slots[size_t(i)];
        s.title = v.name;
        s.units = v.units;
        s.value = v.value;
        if (redisplay)
            display_slot(i);
    }
    colour_digits(views);
}

// The alarm states come from the table, so a colour change takes a fresh snapshot rather than
// reusing one.
void lcd_window::apply_lcd_colour() {
    colour_digits(read_columns());
}

void lcd_window::colour_digits(const column_views& views) {
    for (int i = 0; i < lcd_slot_count; ++i) {
        const lcd_slot& s = lcd_slots[size_t(i)];
        if (!s.has_widgets())
            continue;
        // A slot linked to no column has no alarm test to fail: it shows the LCD colour.
        QColor colour = lcd_colour;
        const column_view& v = views[size_t(i)];
        // Alarm (1) turns the digits red and alert (2) yellow, over the chosen LCD colour.
        if (v.valid && v.alarm == 1)
            colour = QColor(255, 0, 0);
        else if (v.valid && v.alarm == 2)
            colour = QColor(255, 255, 0);
        set_text_colour(s.number, colour);
    }
}

void lcd_window::on_lcd_colour_changed(const QColor& colour) {
    lcd_colour = colour;
    apply_lcd_colour();
}

void lcd_window::on_bg_colour_changed(const QColor& colour) {
    bg_colour = colour;
    QPalette palette = centralWidget()->palette();
    palette.setBrush(QPalette::Window, QBrush(colour));
    setPalette(palette);
}

// Only panels that exist now are recoloured; panels made later by relayout take the colour when
// apply_appearance runs with 0x40.
void lcd_window::on_ti_colour_changed(const QColor& colour) {
    ti_colour = colour;
    for (const lcd_slot& s : lcd_slots) {
        if (s.has_widgets())
            set_text_colour(s.title_label, colour);
    }
}

void lcd_window::on_un_colour_changed(const QColor& colour) {
    un_colour = colour;
    for (const lcd_slot& s : lcd_slots) {
        if (s.has_widgets())
            set_text_colour(s.units_label, colour);
    }
}

// Collects the labels of every placed panel; the first placed slot's panel sets the size for all
// of them.
void lcd_window::fit_label_fonts() {
    QVector<QLabel*> labels;
    const QWidget* first_panel = nullptr;
    for (const lcd_slot& s : lcd_slots) {
        if (!s.has_widgets())
            continue;
        if (!first_panel)
            first_panel = s.container;
        labels << s.title_label << s.units_label;
    }
    if (labels.isEmpty())
        return;

    // The labels share one size, chosen so the longest text fits a third of the first panel's
    // width and a sixth of its height.
    const int box_w = first_panel->width() / 3;
    const int box_h = first_panel->height() / 6;
    QFont probe = labels.first()->font();
    probe.setPixelSize(10);
    const QFontMetrics metrics(probe);
    int widest = 0;
    int tallest = 0;
    for (const QLabel* label : qAsConst(labels)) {
        const QRect r = metrics.boundingRect(label->text());
        widest = qMax(widest, r.width());
        tallest = qMax(tallest, r.height());
    }
    // A zero width or height would divide by zero; the fonts are then left as they were.
    if (widest <= 0 || tallest <= 0)
        return;
    // Measured at 10 pixels, then scaled. Example: a 300x120 panel gives a 100x20 box; a widest
    // text of 50 and a tallest of 12 give min(2.0, 1.67) = 1.67, so 16 pixels. The bound keeps the
    // size between 2 and 60 pixels.
    const double scale = qBound(0.2, qMin(double(box_w) / widest, double(box_h) / tallest), 6.0);
    const int pixels = int(10 * scale);
    for (QLabel* label : qAsConst(labels)) {
        QFont font = label->font();
        font.setPixelSize(pixels);
        label->setFont(font);
    }
}

// Example: bits 0x11 fit the fonts and repaint the background only. The colour steps reuse the
// change slots with the stored colours, so each colour is stored again unchanged.
void lcd_window::apply_appearance(int bits) {
    if (bits & 0x01)
        fit_label_fonts();
    if (bits & 0x10)
        on_bg_colour_changed(bg_colour);
    if (bits & 0x20)
        on_lcd_colour_changed(lcd_colour);
    if (bits & 0x40)
        on_ti_colour_changed(ti_colour);
    if (bits & 0x80)
        on_un_colour_changed(un_colour);
    // Only placed panels have labels to show or hide.
    for (const lcd_slot& s : lcd_slots) {
        if (!s.has_widgets())
            continue;
        s.title_label->setVisible(show_titles);
        s.units_label->setVisible(show_units);
    }
    actionUnits->setChecked(show_units);
    actionTitles->setChecked(show_titles);
}
