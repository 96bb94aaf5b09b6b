/*
 * Reads and writes the settings file of one LCD window. Reading walks the file's start elements
 * through read_start_elements and copies each recognised element's attributes onto the caller's
 * lcd_settings, so a partial file changes only what it holds. Writing builds a fresh DOM document
 * from the settings and hands it to write_document. The element and attribute names used on both
 * sides must match for a saved file to load back the same.
 */
#include "lcd_settings.h"

#include "xml_files.h"

namespace {

// Missing or non-numeric text gives 0, since toInt returns 0 on failure; surrounding spaces are
// trimmed first, so " 12 " reads as 12.
int number_of(const QXmlStreamAttributes& attributes, const char* name) {
    return attribute(attributes, name).trimmed().toInt();
}

// Any colour name Qt accepts; a name it does not accept keeps the colour, as an absent one
// does: an invalid colour would paint the panel in an arbitrary colour.
void read_colour(const QXmlStreamAttributes& attributes, const char* name, QColor& colour) {
    const QString text = attribute(attributes, name).trimmed();
    if (text.isEmpty())
        return;
    // A name such as "#ff0000" or "red" parses; "redd" is invalid and leaves the earlier colour in
    // place.
    const QColor read(text);
    if (read.isValid())
        colour = read;
}

} // namespace

bool read_lcd_settings(const QString& path, lcd_settings& settings) {
    int lcd_count = 0; // restarts with every load
    return read_start_elements(path, [&](const QString& name, const QXmlStreamAttributes& a) {
        if (name == QLatin1String("layout")) {
            settings.x = number_of(a, "x");
            settings.y = number_of(a, "y");
            settings.w = number_of(a, "w");
            settings.h = number_of(a, "h");
        } else if (name == QLatin1String("colours")) {
            read_colour(a, "bg", settings.bg_colour);
            read_colour(a, "ti", settings.ti_colour);
            read_colour(a, "un", settings.un_colour);
            read_colour(a, "lcd", settings.lcd_colour);
        } else if (name == QLatin1String("config")) {
            // The layout code is kept as text; a missing one is the number 0 like the others.
            const QString number = attribute(a, "number");
            settings.number = number.isEmpty() ? QStringLiteral("0") : number;
            // Any nonzero number turns the flag on, so "2" reads as true and is written back as 1.
            settings.show_titles = number_of(a, "show_titles") != 0;
            settings.show_units = number_of(a, "show_units") != 0;
        } else if (name == QLatin1String("lcd")) {
            // A document with 40 lcd elements fills slots 0 to 31 and only counts the rest, so the
            // array is never indexed past its end.
            if (lcd_count < lcd_slot_count)
                settings.links[size_t(lcd_count)] = number_of(a, "index");
            ++lcd_count;
        }
    });
}

int write_lcd_settings(const QString& path, const lcd_settings& settings,
                       const line_report& report) {
    QDomDocument document = new_document(QStringLiteral("Config"), QStringLiteral("main"));
    declare_utf8(document);
    QDomElement root = document.documentElement();

    QDomElement layout = document.createElement(QStringLiteral("layout"));
    layout.setAttribute(QStringLiteral("x"), settings.x);
    layout.setAttribute(QStringLiteral("y"), settings.y);
    layout.setAttribute(QStringLiteral("w"), settings.w);
    layout.setAttribute(QStringLiteral("h"), settings.h);
    root.appendChild(layout);

    // QColor::name() gives #rrggbb in lower-case hex.
    QDomElement colours = document.createElement(QStringLiteral("colours"));
    colours.setAttribute(QStringLiteral("bg"), settings.bg_colour.name());
    colours.setAttribute(QStringLiteral("ti"), settings.ti_colour.name());
    colours.setAttribute(QStringLiteral("un"), settings.un_colour.name());
    colours.setAttribute(QStringLiteral("lcd"), settings.lcd_colour.name());
    root.appendChild(colours);

    QDomElement config = document.createElement(QStringLiteral("config"));
    config.setAttribute(QStringLiteral("number"), settings.number);
    config.setAttribute(QStringLiteral("show_titles"), settings.show_titles ? 1 : 0);
    config.setAttribute(QStringLiteral("show_units"), settings.show_units ? 1 : 0);
    root.appendChild(config);

    // Writes all 32 slots, placed or not, so a link survives a layout with fewer panels and
    // returns when a larger layout is chosen.
    for (int link : settings.links) {
        QDomElement lcd = document.createElement(QStringLiteral("lcd"));
        lcd.setAttribute(QStringLiteral("index"), link);
        root.appendChild(lcd);
    }
    return write_document(path, document, report);
}
