#pragma once

#include "lcd_layout.h"
#include "lcd_number.h"
#include "lcd_settings.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

class QAction;
class QColorDialog;
class QGridLayout;
class QLabel;
class QMenu;
class column_picker_dialog;
class sdi12_core;
class variable_table;

// One panel place of an LCD window: a title line and a units line above a seven-digit number,
// showing one column of the variable table. The widgets exist only while a layout places the
// slot.
struct lcd_slot {
    QWidget* container = nullptr;
    QLabel* title_label = nullptr;
    QLabel* units_label = nullptr;
    lcd_number* number = nullptr;
    QString title;
    QString units;
    double value = 0;
    qint32 link = 0; // column index into varlist

    bool has_widgets() const { return container != nullptr; }
};

// An LCD panel window ("View Data"): the latest values of chosen columns as seven-digit
// displays in a grid of 1 to 32 panels, digits red while their column is in alarm and yellow
// while in alert. Each window keeps its settings in its own file (lcd1.xml .. lcd4.xml).
//
// Runs on the GUI thread and reads the shared variable table only under its lock. It never
// talks to the acquisition core: the status line comes from a function given at construction.
class lcd_window : public QMainWindow {
    Q_OBJECT
public:
    // status_text gives the text of the status bar (the core's status_text(20)).
    lcd_window(const variable_table& variables, std::function<QString()> status_text,
               QWidget* parent = nullptr);
    explicit lcd_window(const sdi12_core& core, QWidget* parent = nullptr);
    ~lcd_window() override;

    // Stores the path and applies the file over the current settings; a missing or unreadable
    // file leaves everything as it was. Returns false when the file was missing or malformed.
    bool load(const QString& path);
    // Writes the settings file to the stored path: 0, or -1 when it cannot be written.
    int save();

    // Opening from the main window: load the file, update, run the 100 ms timer, show, raise.
    void open_panel(const QString& path);
    // Starts the 100 ms timer; a running timer is restarted, never doubled.
    void start_timer();
    // "View Data - LCD n" for the window opened by "LCD n" (1..4); "View Data - LCD" for the
    // View menu's own "LCD" window (5): with five alike windows the title tells them apart.
    void set_panel_number(int n);

    // Panel slots 1..32 are lcd_slots[0..31].
    std::array<lcd_slot, lcd_slot_count> lcd_slots;

    QColor lcd_colour{255, 0, 0};
    QColor bg_colour{220, 220, 255};
    QColor ti_colour{0, 0, 0};
    QColor un_colour{0, 0, 0};
    bool show_titles = true;
    bool show_units = true;
    QString layout_number = QStringLiteral("0");
    QString settings_path;
    int frame_x = 100, frame_y = 100;   // position of the window frame
    int client_w = 500, client_h = 500; // size of the client area
    bool applied = false;

    column_picker_dialog* select_dialog = nullptr;
    QColorDialog* lcd_colour_dialog = nullptr;
    QColorDialog* bg_colour_dialog = nullptr;
    QColorDialog* ti_colour_dialog = nullptr;
    QColorDialog* un_colour_dialog = nullptr;

    QGridLayout* grid = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuNumber_of_panels = nullptr;
    QMenu* menuColours = nullptr;
    QMenu* menuLinks = nullptr;
    QAction* actionTitles = nullptr;
    QAction* actionUnits = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionRefresh = nullptr;
    QTimer tick_timer;

    // Re-reads the linked columns (and redisplays them when asked), then colours the digits.
    void refresh_values(bool redisplay);
    // Removes every panel and places the panels of the layout code.
    void relayout(int code);
    // Shows the title, units and value of one slot, if it has widgets.
    void display_slot(int index);
    // Scales the title and units fonts to the size of the first panel.
    void fit_label_fonts();
    // Bits: 0x01 fit fonts, 0x10 background, 0x20 LCD colour, 0x40 title colour, 0x80 units
    // colour; always the visibility of titles and units and the check marks.
    void apply_appearance(int bits);
    void apply_lcd_colour();
    void show_status();
    void tick();

public Q_SLOTS:
    void update_panels();
    void on_layout_panels(int code);
    void on_link_menu_stage1(int slot);
    void on_link_menu(int packed);
    void on_lcd_colour_changed(const QColor& colour);
    void on_bg_colour_changed(const QColor& colour);
    void on_ti_colour_changed(const QColor& colour);
    void on_un_colour_changed(const QColor& colour);

    void on_actionTitles_triggered();
    void on_actionUnits_triggered();
    void on_actionSave_triggered();
    void on_actionRefresh_triggered();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What each slot shows of its column, copied under the variable table's lock.
    struct column_view;
    using column_views = std::array<column_view, lcd_slot_count>;
    column_views read_columns() const;
    void colour_digits(const column_views& views);
    void build_menus();
    QColorDialog* make_colour_dialog(void (lcd_window::*slot)(const QColor&));
    void show_colour_dialog(QColorDialog* dialog, const QColor& current);
    void apply_settings(const lcd_settings& settings);
    lcd_settings current_settings() const;

    const variable_table& variables_;
    std::function<QString()> status_text_;
    bool shown_once_ = false;
};
