#pragma once

#include "lcd_layout.h"
#include "xml_files.h"

#include <QColor>
#include <QString>
#include <array>

// The settings of one LCD panel window, kept in lcd1.xml .. lcd4.xml of the configuration
// folder: an XML document of type "Config" with the root "main" holding one "layout" (frame x,
// y and client w, h), one "colours" (bg, ti, un, lcd), one "config" (number = layout code,
// show_titles, show_units) and one "lcd" element per panel slot (index = linked column).
struct lcd_settings {
    int x = 100;
    int y = 100;
    int w = 500;
    int h = 500;
    QColor lcd_colour{255, 0, 0};
    QColor bg_colour{220, 220, 255};
    QColor ti_colour{0, 0, 0};
    QColor un_colour{0, 0, 0};
    QString number = QStringLiteral("0");
    bool show_titles = true;
    bool show_units = true;
    std::array<int, lcd_slot_count> links{}; // column of slot k+1
};

// Applies the file onto `settings`. Elements that are absent leave their values alone; a present
// element with a missing or unreadable numeric attribute sets that number to 0. The "lcd"
// elements fill slots 1, 2, ... in document order; those beyond the last slot are ignored.
// A malformed file is applied up to the error. Returns false when the file could not be opened
// or was not well-formed to its end.
bool read_lcd_settings(const QString& path, lcd_settings& settings);

// Writes layout, colours, config and one "lcd" element for every slot. Returns 0, or -1 when
// the file cannot be written.
int write_lcd_settings(const QString& path, const lcd_settings& settings,
                       const line_report& report = {});
