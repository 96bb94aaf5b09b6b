// Editing in the variable tables, the Edit menu's clipboard operations, and the refresh of the
// Current column.

#include "column_letters.h"
#include "formula.h"
#include "main_window.h"
#include "variable_table.h"

#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QMessageBox>
#include <QTableWidget>
#include <cmath>

namespace {

constexpr int variable_tab = 1;
constexpr int max_paste_tokens = 1000;

// Stores text into one field of column `row`; rows beyond the table (255, 256) carry no
// variable and are left alone. Returns whether the row exists.
bool store(variable_table& variables, int row, QString var_itm::*field, const QString& text) {
    return variables.with([&](QVector<var_itm>& table) {
        if (row < 0 || row >= table.size())
            return false;
        table[row].*field = text;
        return true;
    });
}

} // namespace

void MainWindow::on_column_edit_changed2(int row, int column) {
    QTableWidgetItem* item = ui.columnTable->item(row, column);
    if (!item)
        return;
    const QString text = item->text();
    if (column >= 4)
        return;
    // Rows 255 and 256 carry no variable: an edit there changes nothing and saves nothing.
    bool exists = core.variables().with(
        [row](const QVector<var_itm>& table) { return row >= 0 && row < table.size(); });
    if (column == 2)
        exists = store(core.variables(), row, &var_itm::name, text);
    else if (column == 3)
        exists = store(core.variables(), row, &var_itm::units, text);
    if (exists && (column == 2 || column == 3))
        typed_names_.insert(row);
    if (exists && column == 2)
        show_names();
    if (exists)
        Q_EMIT config_update(0);
}

// Formulas and levels reach varlist.xml only with Save: until then they are unsaved changes.
// A formula is checked as it is entered: one that computes nothing would otherwise log "nan"
// for months before anyone looks.
void MainWindow::on_formula_edit_changed(int row, int column) {
    QTableWidgetItem* item = ui.formulaTable->item(row, column);
    if (!item || column != 3 || !store(core.variables(), row, &var_itm::formula, item->text()))
        return;
    mark_unsaved(unsaved_varlist);
    const QString problem = mark_formula_cell(row);
    if (!problem.isEmpty())
        core.console_print(QStringLiteral("Formula of column %1 \"%2\": %3")
                               .arg(column_letters(row), item->text(), problem));
}

QString MainWindow::mark_formula_cell(int row) {
    QTableWidgetItem* item = ui.formulaTable->item(row, 3);
    if (!item)
        return QString();
    const int columns = core.variables().with([](const QVector<var_itm>& t) { return t.size(); });
    const QString problem = check_formula(item->text(), columns).message;
    const QSignalBlocker quiet(ui.formulaTable); // a look, not an edit
    if (problem.isEmpty()) {
        item->setData(Qt::BackgroundRole, QVariant());
        item->setData(Qt::ForegroundRole, QVariant());
        item->setToolTip(QString());
    } else {
        item->setBackground(QColor(255, 205, 205));
        item->setForeground(QColor(150, 0, 0));
        item->setToolTip(problem);
    }
    return problem;
}

bool MainWindow::read_level(const QString& typed, QString* level) {
    QString text = typed.trimmed();
    // A decimal comma is how most of the world writes 1.5; only one, so that "1,000,5" is not
    // taken for some number.
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = text.isEmpty();
    if (!ok) {
        const double value = text.toDouble(&ok);
        ok = ok && std::isfinite(value);
    }
    if (ok && level)
        *level = text;
    return ok;
}

bool MainWindow::take_level(int row, int column, QString& text) {
    if (read_level(text, &text))
        return true;
    const QTableWidgetItem* item = ui.alarmTable->item(row, column);
    const QString old = item ? item->text() : QString();
    const QString header = ui.alarmTable->horizontalHeaderItem(column)
                               ? ui.alarmTable->horizontalHeaderItem(column)->text()
                               : QStringLiteral("level");
    QMessageBox::warning(
        this, QStringLiteral("Alarm Levels"),
        QStringLiteral("\"%1\" is not a number.\nThe %2 of column %3 stays %4.")
            .arg(text, header, column_letters(row),
                 old.isEmpty() ? QStringLiteral("empty") : QStringLiteral("\"%1\"").arg(old)));
    return false;
}

void MainWindow::on_alarm_edit_changed(int row, int column) {
    QTableWidgetItem* item = ui.alarmTable->item(row, column);
    if (!item)
        return;
    static QString var_itm::*const levels[] = {&var_itm::alarm0, &var_itm::alarm1, &var_itm::alarm2,
                                               &var_itm::alarm3};
    if (column >= 1 && column <= 4 &&
        store(core.variables(), row, levels[column - 1], item->text()))
        mark_unsaved(unsaved_varlist);
}

void MainWindow::update_varlist() {
    if (init_stage <= 8)
        return;
    if (batch_depth_ > 0) { // one save at the end of a paste or clear, not one per cell
        varlist_dirty_ = true;
        return;
    }
    save_typed_names();
}

void MainWindow::begin_batch() {
    ++batch_depth_;
}

void MainWindow::end_batch() {
    if (--batch_depth_ == 0 && varlist_dirty_) {
        varlist_dirty_ = false;
        save_typed_names();
    }
}

QString MainWindow::copy_text() const {
    const QList<QTableWidgetItem*> selected = ui.columnTable->selectedItems();
    if (selected.isEmpty())
        return QString();
    // The selection's bounding rectangle; cells of it that are not selected copy as empty text.
    // Selections of any size copy whole (no 100-row limit).
    QHash<QPair<int, int>, QString> cells;
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QTableWidgetItem* item : selected) {
        const int r = item->row(), c = item->column();
        cells.insert({r, c}, item->text());
        top = qMin(top, r);
        bottom = qMax(bottom, r);
        left = qMin(left, c);
        right = qMax(right, c);
    }
    QString text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            if (c > left)
                text += QLatin1Char('\t');
            text += cells.value({r, c});
        }
        if (r < bottom)
            text += QStringLiteral("\r\n");
    }
    return text;
}

void MainWindow::copy_cells() {
    if (ui.tabWidget->currentIndex() != variable_tab)
        return;
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copy_text());
}

void MainWindow::clear_cells() {
    clear_selected_cells(QStringLiteral("Clear"));
}

void MainWindow::cut_cells() {
    if (ui.tabWidget->currentIndex() != variable_tab)
        return;
    copy_cells();
    clear_selected_cells(QStringLiteral("Cut"));
}

void MainWindow::clear_selected_cells(const QString& what) {
    if (ui.tabWidget->currentIndex() != variable_tab)
        return;
    QVector<cell_edit> edits;
    for (QTableWidgetItem* item : ui.columnTable->selectedItems()) {
        if (item->row() < 256 && item->column() >= 1 && item->column() <= 3 &&
            !item->text().isEmpty())
            edits.append({ui.columnTable, item->row(), item->column(), item->text(), QString()});
    }
    push_cell_edits(what, edits);
}

// The block covers exactly the cells the text holds: one value sets one cell. (Counting from a
// two-by-two minimum would empty the cells right of and below a single pasted value.) The line
// end that spreadsheets put after the last row ends that row; it opens no empty one.
QVector<QStringList> MainWindow::paste_grid(QString text, int* rows, int* columns) {
    text.remove(QLatin1Char('\r'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QVector<QStringList> grid;
    int row = 0, column = 0;
    int largest_row = 0, largest_column = 0;
    int pos = 0;
    for (int i = 0; i < max_paste_tokens; ++i) {
        int tab = text.indexOf(QLatin1Char('\t'), pos);
        int lf = text.indexOf(QLatin1Char('\n'), pos);
        if (tab == 0) // a separator at the very start does not count as found
            tab = -1;
        if (lf == 0)
            lf = -1;
        QString token;
        int next_row = row, next_column = column;
        bool last = false;
        if (tab >= 0 && (lf < 0 || tab < lf)) {
            token = text.mid(pos, tab - pos);
            pos = tab + 1;
            ++next_column;
        } else if (lf >= 0) {
            token = text.mid(pos, lf - pos);
            pos = lf + 1;
            ++next_row;
            next_column = 0;
        } else {
            token = text.mid(pos);
            last = true;
        }
        if (grid.size() <= row)
            grid.resize(row + 1);
        QStringList& cells = grid[row];
        while (cells.size() <= column)
            cells.append(QString());
        cells[column] = token;
        largest_row = qMax(largest_row, row);
        largest_column = qMax(largest_column, column);
        row = next_row;
        column = next_column;
        if (last)
            break;
    }
    *rows = largest_row;
    *columns = largest_column;
    return grid;
}

void MainWindow::paste_cells() {
    if (ui.tabWidget->currentIndex() != variable_tab)
        return;
    const QString clipboard = QApplication::clipboard()->text();
    if (clipboard.isEmpty()) // nothing to paste: emptying the selected cell would be a surprise
        return;
    int rows = 0, columns = 0;
    const QVector<QStringList> grid = paste_grid(clipboard, &rows, &columns);
    const QList<QTableWidgetItem*> selected = ui.columnTable->selectedItems();
    if (selected.isEmpty())
        return;
    int anchor_row = INT_MAX, anchor_column = INT_MAX;
    for (const QTableWidgetItem* item : selected) {
        anchor_row = qMin(anchor_row, item->row());
        anchor_column = qMin(anchor_column, item->column());
    }
    QVector<cell_edit> edits;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            const int column = anchor_column + c;
            QTableWidgetItem* item = ui.columnTable->item(anchor_row + r, column);
            if (column == 0 || !item)
                continue;
            const QString text = r < grid.size() ? grid.at(r).value(c) : QString();
            if (text != item->text())
                edits.append({ui.columnTable, anchor_row + r, column, item->text(), text});
        }
    }
    push_cell_edits(QStringLiteral("Paste"), edits);
}
