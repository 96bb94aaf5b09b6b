// Edit > Undo and Redo for the variable tables: typing, Paste, Cut and Clear are each one step.
// A step puts texts into cells, so it goes through the same edit handlers as the user's typing
// (names and units are saved at once, formulas and levels wait for Save).

#include "main_window.h"

#include <QAction>
#include <QMenu>
#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QUndoStack>

#include <algorithm>

namespace {

// Keeps its own copy of the edits. Redo writes each after text and undo writes each before text.
// QUndoStack::push calls redo, so pushing is what applies a typed edit.
class cell_edits_command : public QUndoCommand {
public:
    cell_edits_command(MainWindow* window, const QString& text,
                       const QVector<MainWindow::cell_edit>& edits)
        : QUndoCommand(text)
        , window_(window)
        , edits_(edits) {}

    void redo() override { window_->apply_cell_edits(edits_, true); }
    void undo() override { window_->apply_cell_edits(edits_, false); }

private:
    MainWindow* window_;
    QVector<MainWindow::cell_edit> edits_;
};

// Holds whole title, name and units sets for the columns concerned, taken before and after the
// change, and writes one set or the other.
class column_texts_command : public QUndoCommand {
public:
    column_texts_command(MainWindow* window, const QString& text,
                         const QVector<MainWindow::column_texts>& before,
                         const QVector<MainWindow::column_texts>& after)
        : QUndoCommand(text)
        , window_(window)
        , before_(before)
        , after_(after) {}

    void redo() override { window_->apply_column_texts(after_); }
    void undo() override { window_->apply_column_texts(before_); }

private:
    MainWindow* window_;
    QVector<MainWindow::column_texts> before_, after_;
};

// Hands what the user typed into a cell to the undo stack instead of straight to the table.
class undoable_delegate : public QStyledItemDelegate {
public:
    undoable_delegate(MainWindow* window, QTableWidget* table)
        : QStyledItemDelegate(table)
        , window_(window)
        , table_(table) {}

    // Falls back to the default write when the cell had no value, the editor has no user property,
    // or the cell has no item. In those cases nothing goes on the undo stack.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const QVariant before = index.data(Qt::EditRole);
        const QMetaProperty property = editor->metaObject()->userProperty();
        if (!before.isValid() || !property.isValid() ||
            !table_->item(index.row(), index.column())) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        QString after = property.read(editor).toString();
        // A level that is not a number is refused here, before it can replace the old one.
        if (table_ == window_->ui.alarmTable &&
            !window_->take_level(index.row(), index.column(), after))
            return;
        // Text that did not change pushes no empty undo step.
        if (after == before.toString())
            return;
        // No write to the model follows: the push runs redo, which sets the cell's text.
        window_->push_cell_edits(QStringLiteral("Typing"),
                                 {{table_, index.row(), index.column(), before.toString(), after}});
    }

private:
    MainWindow* window_;
    QTableWidget* table_;
};

} // namespace

// The three variable tables must exist before this runs, since each gets an undo delegate without
// a null check. Undo and Redo go before the first Edit action; with an empty menu, value(0) is
// null and insertAction appends them.
void MainWindow::install_undo() {
    undo_stack = new QUndoStack(this);
    QAction* undo = undo_stack->createUndoAction(this, QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = undo_stack->createRedoAction(this, QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    redo->setShortcut(QKeySequence::Redo);
    QAction* first = ui.menuEdit->actions().value(0);
    ui.menuEdit->insertAction(first, undo);
    ui.menuEdit->insertAction(first, redo);
    ui.menuEdit->insertSeparator(first);
    for (QTableWidget* table : {ui.columnTable, ui.formulaTable, ui.alarmTable})
        table->setItemDelegate(new undoable_delegate(this, table));
}

// An empty list pushes nothing.
void MainWindow::push_cell_edits(const QString& what, const QVector<cell_edit>& edits) {
    if (!edits.isEmpty())
        undo_stack->push(new cell_edits_command(this, what, edits));
}

// Before texts are read from the shared table only for columns inside it. When none is inside,
// nothing is pushed; out-of-range entries stay in after, and apply_column_texts skips them.
void MainWindow::push_column_texts(const QString& what, const QVector<column_texts>& after) {
    QVector<column_texts> before;
    core.variables().with([&](const QVector<var_itm>& table) {
        for (const column_texts& t : after) {
            if (t.column >= 0 && t.column < table.size()) {
                const var_itm& v = table.at(t.column);
                before.append({t.column, v.title, v.name, v.units});
            }
        }
    });
    if (!before.isEmpty())
        undo_stack->push(new column_texts_command(this, what, before, after));
}

// After writing, it refills the column and formula tables from the shared table and emits
// config_update(0).
void MainWindow::apply_column_texts(const QVector<column_texts>& texts) {
    core.variables().with([&](QVector<var_itm>& table) {
        for (const column_texts& t : texts) {
            if (t.column < 0 || t.column >= table.size())
                continue;
            var_itm& v = table[t.column];
            v.title = t.title;
            v.name = t.name;
            v.units = t.units;
        }
    });
    for (const column_texts& t : texts)
        typed_names_.insert(t.column);
    fill_column_table();
    fill_formula_table();
    Q_EMIT config_update(0);
}

// Texts are set between begin_batch and end_batch, and cells without an item are skipped. A step
// touching the formula table queues the new-run question, which ask_for_new_run_later asks at most
// once per event-loop turn.
void MainWindow::apply_cell_edits(const QVector<cell_edit>& edits, bool forward) {
    begin_batch();
    for (const cell_edit& edit : edits) {
        if (QTableWidgetItem* item = edit.table->item(edit.row, edit.column))
            item->setText(forward ? edit.after : edit.before);
    }
    end_batch();
    // Show the table the step changed: an undo on another tab would go unseen.
    if (!edits.isEmpty())
        ui.tabWidget->setCurrentWidget(edits.first().table->parentWidget());
    const bool formulas = std::any_of(edits.begin(), edits.end(), [this](const cell_edit& e) {
        return e.table == ui.formulaTable;
    });
    if (formulas)
        ask_for_new_run_later();
}
