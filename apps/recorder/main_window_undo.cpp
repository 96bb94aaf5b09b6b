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

namespace {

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

// Hands what the user typed into a cell to the undo stack instead of straight to the table.
class undoable_delegate : public QStyledItemDelegate {
public:
    undoable_delegate(MainWindow* window, QTableWidget* table)
        : QStyledItemDelegate(table)
        , window_(window)
        , table_(table) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const QVariant before = index.data(Qt::EditRole);
        const QMetaProperty property = editor->metaObject()->userProperty();
        if (!before.isValid() || !property.isValid() ||
            !table_->item(index.row(), index.column())) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        const QString after = property.read(editor).toString();
        if (after == before.toString())
            return;
        window_->push_cell_edits(QStringLiteral("Typing"),
                                 {{table_, index.row(), index.column(), before.toString(), after}});
    }

private:
    MainWindow* window_;
    QTableWidget* table_;
};

} // namespace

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

void MainWindow::push_cell_edits(const QString& what, const QVector<cell_edit>& edits) {
    if (!edits.isEmpty())
        undo_stack->push(new cell_edits_command(this, what, edits));
}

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
}
