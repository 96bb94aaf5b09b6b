#include "lcd_window.h"

#include "column_picker_dialog.h"
#include "lcd_settings.h"
#include "sdi12_core.h"
#include "status_texts.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStatusBar>

lcd_window::lcd_window(const variable_table& variables, std::function<QString()> status_text,
                       QWidget* parent)
    : QMainWindow(parent)
    , variables_(variables)
    , status_text_(std::move(status_text)) {
    setObjectName(QStringLiteral("ldc_panel"));
    setWindowTitle(QStringLiteral("View Data"));
    resize(501, 434);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("statusbar"));

    lcd_colour_dialog = make_colour_dialog(&lcd_window::on_lcd_colour_changed);
    bg_colour_dialog = make_colour_dialog(&lcd_window::on_bg_colour_changed);
    ti_colour_dialog = make_colour_dialog(&lcd_window::on_ti_colour_changed);
    un_colour_dialog = make_colour_dialog(&lcd_window::on_un_colour_changed);

    // Connected once here rather than at every opening of the dialog: a choice then arrives
    // exactly once however often the user opened the dialog.
    select_dialog = new column_picker_dialog(variables_, this);
    connect(select_dialog, &column_picker_dialog::columnSelected, this, &lcd_window::on_link_menu);

    build_menus();

    tick_timer.setInterval(100);
    tick_timer.setTimerType(Qt::CoarseTimer);
    connect(&tick_timer, &QTimer::timeout, this, &lcd_window::tick);
}

lcd_window::lcd_window(const sdi12_core& core, QWidget* parent)
    : lcd_window(
          core.variables(), [&core] { return status_text(core, status_kind::status_line); },
          parent) {}

lcd_window::~lcd_window() = default;

void lcd_window::set_panel_number(int n) {
    const QString name = n >= 1 && n <= 4 ? QStringLiteral("LCD %1").arg(n) : QStringLiteral("LCD");
    setWindowTitle(QStringLiteral("View Data - ") + name);
}

QColorDialog* lcd_window::make_colour_dialog(void (lcd_window::*slot)(const QColor&)) {
    auto* dialog = new QColorDialog(this);
    dialog->setModal(false);
    connect(dialog, &QColorDialog::colorSelected, this, slot);
    return dialog;
}

void lcd_window::build_menus() {
    menuEdit = menuBar()->addMenu(QStringLiteral("Edit"));
    menuEdit->setObjectName(QStringLiteral("menuEdit"));
    menuLinks = menuBar()->addMenu(QStringLiteral("Links"));
    menuLinks->setObjectName(QStringLiteral("menuLinks"));

    menuNumber_of_panels = menuEdit->addMenu(QStringLiteral("Number of panels"));
    menuNumber_of_panels->setObjectName(QStringLiteral("menuNumber_of_panels"));
    for (const lcd_layout_entry& entry : lcd_layout_entries()) {
        QAction* action = menuNumber_of_panels->addAction(QLatin1String(entry.text));
        action->setData(entry.code);
        const int code = entry.code;
        connect(action, &QAction::triggered, this, [this, code] { on_layout_panels(code); });
    }

    menuColours = menuEdit->addMenu(QStringLiteral("Colours"));
    menuColours->setObjectName(QStringLiteral("menuColours"));
    // The texts are the ones users have always seen, spelling included.
    connect(menuColours->addAction(QStringLiteral("Bacckground")), &QAction::triggered, this,
            [this] { show_colour_dialog(bg_colour_dialog, bg_colour); });
    connect(menuColours->addAction(QStringLiteral("Diplay")), &QAction::triggered, this,
            [this] { show_colour_dialog(lcd_colour_dialog, lcd_colour); });
    connect(menuColours->addAction(QStringLiteral("Title ")), &QAction::triggered, this,
            [this] { show_colour_dialog(ti_colour_dialog, ti_colour); });
    connect(menuColours->addAction(QStringLiteral("Units")), &QAction::triggered, this,
            [this] { show_colour_dialog(un_colour_dialog, un_colour); });

    actionTitles = menuEdit->addAction(QStringLiteral("Titles"));
    actionTitles->setObjectName(QStringLiteral("actionTitles"));
    actionTitles->setCheckable(true);
    actionUnits = menuEdit->addAction(QStringLiteral("Units"));
    actionUnits->setObjectName(QStringLiteral("actionUnits"));
    actionUnits->setCheckable(true);
    actionSave = menuEdit->addAction(QStringLiteral("Save"));
    actionSave->setObjectName(QStringLiteral("actionSave"));
    actionRefresh = menuEdit->addAction(QStringLiteral("Refresh"));
    actionRefresh->setObjectName(QStringLiteral("actionRefresh"));
    // Connected explicitly: connecting by name would also try the other on_ slots of this
    // window, which belong to no child, and warn about each.
    connect(actionTitles, &QAction::triggered, this, &lcd_window::on_actionTitles_triggered);
    connect(actionUnits, &QAction::triggered, this, &lcd_window::on_actionUnits_triggered);
    connect(actionSave, &QAction::triggered, this, &lcd_window::on_actionSave_triggered);
    connect(actionRefresh, &QAction::triggered, this, &lcd_window::on_actionRefresh_triggered);

    for (int i = 0; i < lcd_slot_count; ++i) {
        QAction* action = menuLinks->addAction(QStringLiteral("Panel %1").arg(i + 1));
        action->setData(i);
        connect(action, &QAction::triggered, this, [this, i] { on_link_menu_stage1(i); });
    }
}

void lcd_window::show_colour_dialog(QColorDialog* dialog, const QColor& current) {
    dialog->setCurrentColor(current);
    dialog->show();
    dialog->raise();
}

// ---- settings file ----

lcd_settings lcd_window::current_settings() const {
    lcd_settings s;
    s.x = frame_x;
    s.y = frame_y;
    s.w = client_w;
    s.h = client_h;
    s.lcd_colour = lcd_colour;
    s.bg_colour = bg_colour;
    s.ti_colour = ti_colour;
    s.un_colour = un_colour;
    s.number = layout_number;
    s.show_titles = show_titles;
    s.show_units = show_units;
    for (int i = 0; i < lcd_slot_count; ++i)
        s.links[size_t(i)] = lcd_slots[size_t(i)].link;
    return s;
}

void lcd_window::apply_settings(const lcd_settings& s) {
    frame_x = s.x;
    frame_y = s.y;
    client_w = s.w;
    client_h = s.h;
    lcd_colour = s.lcd_colour;
    bg_colour = s.bg_colour;
    ti_colour = s.ti_colour;
    un_colour = s.un_colour;
    layout_number = s.number;
    show_titles = s.show_titles;
    show_units = s.show_units;
    for (int i = 0; i < lcd_slot_count; ++i)
        lcd_slots[size_t(i)].link = s.links[size_t(i)];
}

bool lcd_window::load(const QString& path) {
    settings_path = path;
    lcd_settings s = current_settings();
    const bool complete = read_lcd_settings(path, s);
    apply_settings(s);
    return complete;
}

int lcd_window::save() {
    // Once shown, the window's own position and size are the ones to keep; before that the
    // loaded (or default) geometry is all there is.
    if (shown_once_) {
        frame_x = pos().x();
        frame_y = pos().y();
        client_w = width();
        client_h = height();
    }
    return write_lcd_settings(settings_path, current_settings());
}

// ---- opening, showing, closing ----

void lcd_window::open_panel(const QString& path) {
    load(path);
    // A window that is already open gets no show event, so what was just loaded is put on
    // screen here; otherwise the grid would disagree with the layout a Save writes.
    if (isVisible()) {
        relayout(layout_number.toInt());
        apply_appearance(0xff);
        applied = false;
    }
    update_panels();
    start_timer();
    show();
    raise();
}

void lcd_window::start_timer() {
    // One timer per window however often it is opened: further timers would only repeat the
    // same idempotent work.
    tick_timer.start();
}

void lcd_window::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only when the window goes from hidden to shown; a spontaneous show (restored from the
    // task bar) keeps the user's geometry and values.
    if (event->spontaneous())
        return;
    shown_once_ = true;
    setGeometry(0, 0, client_w, client_h);
    // The placeholders go in before the relayout, so the panels show them at once.
    for (lcd_slot& s : lcd_slots) {
        s.title = QStringLiteral("Title");
        s.units = QStringLiteral("units");
        s.value = 123.45;
    }
    relayout(layout_number.toInt());
    apply_appearance(0xff);
    move(frame_x, frame_y);
    applied = false;
}

void lcd_window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fit_label_fonts();
}

void lcd_window::closeEvent(QCloseEvent* event) {
    // A hidden window saved when it was closed; saving again (the main window closes every
    // panel at shutdown) would overwrite what another window sharing the file saved since.
    if (isVisible())
        save();
    tick_timer.stop();
    event->accept();
}

void lcd_window::tick() {
    if (applied)
        return;
    applied = true;
    apply_appearance(0xff);
    refresh_values(true);
    show_status();
}

// ---- slots ----

void lcd_window::show_status() {
    if (status_text_)
        statusBar()->showMessage(status_text_());
}

void lcd_window::update_panels() {
    refresh_values(true);
    show_status();
}

void lcd_window::on_layout_panels(int code) {
    refresh_values(false);
    relayout(code);
    apply_appearance(0xff);
    applied = false;
}

void lcd_window::on_link_menu_stage1(int slot) {
    QVector<int> shown_links;
    for (const lcd_slot& s : lcd_slots) {
        if (s.has_widgets())
            shown_links.append(s.link);
    }
    select_dialog->set_mode(1, quint8(slot));
    select_dialog->set_marked(shown_links);
    select_dialog->show();
    select_dialog->raise();
}

void lcd_window::on_link_menu(int packed) {
    const int slot = packed & 0xff;
    const int column = packed >> 8;
    // Every slot a layout can place may be linked, so the 32-panel layouts show 32 variables.
    if (slot < lcd_slot_count)
        lcd_slots[size_t(slot)].link = column;
    refresh_values(true);
    show_status();
}

void lcd_window::on_actionTitles_triggered() {
    show_titles = !show_titles;
    apply_appearance(0);
    applied = false;
}

void lcd_window::on_actionUnits_triggered() {
    show_units = !show_units;
    apply_appearance(0);
    applied = false;
}

void lcd_window::on_actionSave_triggered() {
    save();
}

void lcd_window::on_actionRefresh_triggered() {
    show_status();
    refresh_values(true);
    show_status();
}
