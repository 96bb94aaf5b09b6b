#pragma once

#include "main_window.h"

#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

// Types into a cell the way the user does: show its tab, open its editor, type, press Return.
inline void type_in_cell_editor(MainWindow& window, QTableWidget* table, int row, int column,
                                const QString& text) {
    window.ui.tabWidget->setCurrentWidget(table->parentWidget());
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!open || !open->isVisible()); // the view commits after the key, not during it
}
