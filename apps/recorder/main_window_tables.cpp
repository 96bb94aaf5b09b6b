// The main window's four tables: cell setters, set-up, filling from the shared records, and
// column fitting.

#include "column_letters.h"
#include "main_window.h"
#include "sdi12_core.h"
#include "variable_table.h"
#include <QPushButton>

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// The row count given to the column, formula and alarm tables; on_values_changed writes the value
// cell of each of these rows, with "0" in rows beyond the shared table.
constexpr int table_rows = 257;
// Set on every row a fill touches, so rows keep one height after each refresh.
constexpr int row_height = 20;

// The width of the device table's button columns ("Setup", "Config", "IDv1.4"): 50 pixels, or
// what the widest text needs in the user's font, so no button shows a cut text.
int device_button_width(const QWidget* table) {
    // Takes the widest of the three button texts in the table's font and adds 16 pixels, never
    // going below 50: a widest text of 40 px gives 56, one of 30 px gives 50.
    int text = 0;
    for (const char* label : {"Setup", "Config", "IDv1.4"})
        text = qMax(text, table->fontMetrics().horizontalAdvance(QLatin1String(label)));
    return qMax(50, text + 16);
}

// The column count follows the label count, so the device table gets seven columns, the last with
// an empty header.
void set_headers(QTableWidget* table, const QStringList& labels) {
    table->setColumnCount(labels.size());
    table->setHorizontalHeaderLabels(labels);
}

// Column j gets width x weight j / sum of the weights; the list ends at its first weight <= 0.
void fit_columns(QTableWidget* table, std::initializer_list<int> weights) {
    const int w = table->viewport()->width();
    double sum = 0;
    int count = 0;
    for (int weight : weights) {
        if (weight <= 0)
            break;
        sum += weight;
        ++count;
    }
    int j = 0;
    for (int weight : weights) {
        if (j >= count)
            break;
        // w * weight is an int divided by a double sum, so each width is truncated toward zero
        // rather than rounded.
        table->setColumnWidth(j++, int(w * weight / sum));
    }
}

// One copy per fill, so every row written by that fill comes from the same state of the shared
// table.
QVector<var_itm> varlist_snapshot(const variable_table& variables) {
    return variables.copy();
}

} // namespace

// Negative positions are ignored, and the row count only grows. An existing item only gets its
// text replaced, so kind counts only when the cell is first made: a cell made editable stays
// editable. The table owns new items.
void MainWindow::set_cell(QTableWidget* table, int row, int column, const QString& text,
                          cell_kind kind) {
    if (row < 0 || column < 0)
        return;
    if (table->rowCount() < row + 1)
        table->setRowCount(row + 1);
    if (QTableWidgetItem* item = table->item(row, column)) {
        item->setText(text);
        return;
    }
    auto* item = new QTableWidgetItem(text);
    if (kind == cell_kind::read_only)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
}

// Unlike set_cell, this does no check for negative positions. Labels are reused. A button is kept
// only if its text already matches; otherwise a new one replaces the cell's widget. Each lambda
// captures row by value, so a button always acts on the row it was made for.
void MainWindow::set_device_cell(int row, int column, const QString& text, device_cell kind) {
    QTableWidget* table = ui.device_table;
    if (table->rowCount() < row + 1)
        table->setRowCount(row + 1);
    QWidget* existing = table->cellWidget(row, column);
    if (kind == device_cell::label) {
        // A refresh comes with every scanned address: reuse the label instead of remaking it.
        if (auto* label = qobject_cast<QLabel*>(existing)) {
            label->setText(text);
            return;
        }
        table->setCellWidget(row, column, new QLabel(text));
        return;
    }
    // Skipping an unchanged button keeps each refresh from remaking it and its connection.
    if (auto* button = qobject_cast<QPushButton*>(existing); button && button->text() == text)
        return;
    auto* button = new QPushButton(text);
    button->setFixedWidth(device_button_width(table));
    if (kind == device_cell::setup_button)
        connect(button, &QPushButton::clicked, this, [this, row] { edit_assoc(row); });
    else if (kind == device_cell::config_button)
        connect(button, &QPushButton::clicked, this, [this, row] { on_edit_devopt(row); });
    else
        connect(button, &QPushButton::clicked, this, [this, row] { on_sdi12v14_ident(row); });
    table->setCellWidget(row, column, button);
}

// fill_mode 0 empties the table and sets headers and fixed widths. Any other value fits the widths
// to the viewport. Example: an 800 px viewport with 56 px buttons gives a = 800 - 168 - 6 = 626,
// so column 1 is 626 * 200 / 570 = 219. Here 570 is the sum of the four weights.
void MainWindow::setup_device_table(int fill_mode) {
    QTableWidget* table = ui.device_table;
    if (!table)
        return;
    if (fill_mode == 0) {
        table->clear();
        table->setRowCount(0);
        set_headers(table, {"A", "ID String", "Configuration", "Cells", "Edit", "Edit", ""});
        const int widths[] = {20, 200, 300, 50, 50, 50};
        for (int j = 0; j < 6; ++j)
            table->setColumnWidth(j, widths[j]);
        return;
    }
    const int button = device_button_width(table);
    const int a = table->viewport()->width() - 3 * button - 6;
    const int weights[] = {20, 200, 300, 50};
    for (int j = 0; j < 4; ++j)
        table->setColumnWidth(j, a * weights[j] / 570);
    for (int j = 4; j < 7; ++j)
        table->setColumnWidth(j, button);
    // The guide covers the viewport, so it must follow each resize.
    if (device_guide)
        device_guide->setGeometry(table->viewport()->rect());
}

// A first start shows an empty list: the guide says where to begin. It goes when a device is
// known, and while a scan runs.
void MainWindow::update_device_guide() {
    // The guide is made on first call as a child of the viewport, so it lies over the list. It
    // shows only when no device has an identification and no scan is pending (scan_ticket_ is 0).
    if (!ui.device_table)
        return;
    if (!device_guide) {
        device_guide = new QLabel(
            QStringLiteral("No devices yet.\n\nChoose the port in Orva > Configuration, then press "
                           "F9 to scan."),
            ui.device_table->viewport());
        device_guide->setObjectName(QStringLiteral("deviceListGuide"));
        device_guide->setAlignment(Qt::AlignCenter);
        device_guide->setWordWrap(true);
        device_guide->setAutoFillBackground(true);
        device_guide->setGeometry(ui.device_table->viewport()->rect());
    }
    // Checks every device in the list, listed or not.
    const bool known = core.devices.with([](const sdi12_core::device_model& d) {
        for (const idev& dev : d.list)
            if (!dev.ident.isEmpty())
                return true;
        return false;
    });
    device_guide->setVisible(!known && scan_ticket_ == 0);
}

namespace {

// How each listed device has behaved since logging started, as the tooltip of its address and
// identification cells.
void show_device_health(QTableWidget* table, const sdi12_core& core) {
    // Uses the row as the device index for core.health. Only the address and identification cells
    // (columns 0 and 1) get the tooltip, and rows without widgets there are skipped.
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString text =
            QStringLiteral("Since logging started: ") + health_text(core.health(row));
        for (int column = 0; column < 2; ++column) {
            if (QWidget* cell = table->cellWidget(row, column))
                cell->setToolTip(text);
        }
    }
}

} // namespace

// Rows follow positions in the device list: unlisted devices leave their row as it was. Devices
// without an identification fill only the address and identification cells, leaving columns 2 to 6
// untouched.
void MainWindow::on_devlist_changed() {
    if (!ui.device_table)
        return;
    const QVector<idev> devices =
        core.devices.with([](const sdi12_core::device_model& d) { return unshared(d.list); });
    for (int i = 0; i < devices.size(); ++i) {
        const idev& dev = devices.at(i);
        if (!dev.listed)
            continue;
        set_device_cell(i, 0, dev.addr, device_cell::label);
        set_device_cell(i, 1, dev.ident, device_cell::label);
        if (!dev.ident.isEmpty()) {
            set_device_cell(i, 2, dev.description, device_cell::label);
            set_device_cell(i, 3,
                            column_letters(dev.start_col) + QStringLiteral("..") +
                                column_letters(dev.end_col),
                            device_cell::label);
            set_device_cell(i, 4, QStringLiteral("Setup"), device_cell::setup_button);
            set_device_cell(i, 5, QStringLiteral("Config"), device_cell::config_button);
            set_device_cell(i, 6, QStringLiteral("IDv1.4"), device_cell::ident_button);
        }
        ui.device_table->setRowHeight(i, row_height);
    }
    show_device_health(ui.device_table, core);
    update_device_guide();
}

// fill_mode 1 only fits widths, with weights summing to 320: a 326 px viewport gives a = 320 and
// widths 20, 100, 100, 50, 50. Any other value rebuilds the rows and refills them.
void MainWindow::setup_column_table(int fill_mode) {
    QTableWidget* table = ui.columnTable;
    if (!table)
        return;
    if (fill_mode == 1) {
        const int a = table->viewport()->width() - 6;
        const int weights[] = {20, 100, 100, 50, 50};
        for (int j = 0; j < 5; ++j)
            table->setColumnWidth(j, a * weights[j] / 320);
        return;
    }
    table->setRowCount(table_rows);
    set_headers(table, {"Col", "Variable", "Name", "Units", "Current"});
    fill_column_table();
}

// Filling writes the shared table's own texts back into the cells: that is no edit, so the
// edit handlers (which would rewrite varlist.xml once per cell) are kept out of it.
void MainWindow::fill_column_table() {
    QTableWidget* table = ui.columnTable;
    const QSignalBlocker quiet(table);
    // Rows past the snapshot's size keep whatever text they had.
    const QVector<var_itm> columns = varlist_snapshot(core.variables());
    for (int i = 0; i < columns.size(); ++i) {
        const var_itm& v = columns.at(i);
        set_cell(table, i, 0, v.col, cell_kind::read_only);
        set_cell(table, i, 1, v.title, cell_kind::editable);
        set_cell(table, i, 2, v.name, cell_kind::editable);
        set_cell(table, i, 3, v.units, cell_kind::editable);
        table->setRowHeight(i, row_height);
    }
    // Runs after the fill so the formula and alarm tabs show the same titles and names.
    show_names();
}

// The Variable List is where names are typed and where titles show first; the other two tabs
// show the same columns and must never name them otherwise.
void MainWindow::show_names() {
    // Each table is touched only once it has rows, meaning after its set-up. The formula loop may
    // grow that table through set_cell, but the alarm loop stops at its row count. Alarm rows show
    // the name, or the title when the name is empty.
    const QVector<var_itm> columns = varlist_snapshot(core.variables());
    if (ui.formulaTable && ui.formulaTable->rowCount() > 0) {
        const QSignalBlocker quiet(ui.formulaTable);
        for (int i = 0; i < columns.size(); ++i) {
            set_cell(ui.formulaTable, i, 1, columns.at(i).title, cell_kind::read_only);
            set_cell(ui.formulaTable, i, 2, columns.at(i).name, cell_kind::read_only);
        }
    }
    if (ui.alarmTable && ui.alarmTable->rowCount() > 0) {
        // Its rows have no name column: the row header says whose levels they are.
        for (int i = 0; i < columns.size() && i < ui.alarmTable->rowCount(); ++i) {
            const var_itm& v = columns.at(i);
            const QString label = v.name.isEmpty() ? v.title : v.name;
            QTableWidgetItem* header = ui.alarmTable->verticalHeaderItem(i);
            if (!header)
                ui.alarmTable->setVerticalHeaderItem(i, new QTableWidgetItem(label));
            else if (header->text() != label)
                header->setText(label);
        }
    }
}

// fill_mode 1 fits widths through fit_columns; any other value rebuilds and refills.
void MainWindow::setup_formula_table(int fill_mode) {
    QTableWidget* table = ui.formulaTable;
    if (!table)
        return;
    if (fill_mode == 1) {
        fit_columns(table, {20, 100, 100, 100});
        return;
    }
    table->setRowCount(table_rows);
    set_headers(table, {"Col", "Variable", "Name", "formula"});
    fill_formula_table();
}

void MainWindow::fill_formula_table() {
    QTableWidget* table = ui.formulaTable;
    const QSignalBlocker quiet(table);
    const QVector<var_itm> columns = varlist_snapshot(core.variables());
    for (int i = 0; i < columns.size(); ++i) {
        const var_itm& v = columns.at(i);
        set_cell(table, i, 0, v.col, cell_kind::read_only);
        set_cell(table, i, 1, v.title, cell_kind::read_only);
        set_cell(table, i, 2, v.name, cell_kind::read_only);
        set_cell(table, i, 3, v.formula, cell_kind::editable);
        table->setRowHeight(i, row_height);
        mark_formula_cell(i);
    }
}

// This table has no fit mode; refit_tables fits it directly.
void MainWindow::setup_alarm_table() {
    QTableWidget* table = ui.alarmTable;
    if (!table)
        return;
    table->setRowCount(table_rows);
    set_headers(table, {"Col", "Alarm Low", "Alarm High", "Alert Low", "Alert High"});
    fill_alarm_table();
}

void MainWindow::fill_alarm_table() {
    QTableWidget* table = ui.alarmTable;
    const QSignalBlocker quiet(table);
    const QVector<var_itm> columns = varlist_snapshot(core.variables());
    for (int i = 0; i < columns.size(); ++i) {
        const var_itm& v = columns.at(i);
        set_cell(table, i, 0, v.col, cell_kind::read_only);
        set_cell(table, i, 1, v.alarm0, cell_kind::editable);
        set_cell(table, i, 2, v.alarm1, cell_kind::editable);
        set_cell(table, i, 3, v.alarm2, cell_kind::editable);
        set_cell(table, i, 4, v.alarm3, cell_kind::editable);
        table->setRowHeight(i, row_height);
    }
    show_names();
}

// Does nothing until tables_ready is set, so a resize before set-up fits no columns.
void MainWindow::refit_tables() {
    if (!tables_ready)
        return;
    setup_device_table(1);
    setup_column_table(1);
    setup_formula_table(1);
    // The weights sum to 450, so the Col column gets 50/450 of the viewport width.
    fit_columns(ui.alarmTable, {50, 100, 100, 100, 100});
}

// Writes only the Current column, for all rows, under a signal blocker so the edit handlers stay
// quiet. It then refreshes the health tooltips and emits end_of_processing last.
void MainWindow::on_values_changed() {
    QTableWidget* table = ui.columnTable;
    if (!table)
        return;
    const QVector<var_itm> columns = varlist_snapshot(core.variables());
    const QSignalBlocker quiet(table);
    for (int i = 0; i < table_rows; ++i)
        set_cell(table, i, 4, i < columns.size() ? columns.at(i).value_text : QStringLiteral("0"),
                 cell_kind::read_only);
    if (ui.device_table)
        show_device_health(ui.device_table, core);
    Q_EMIT end_of_processing();
}
