/*
 * Qt Test cases for column_picker_dialog over a variable_table of default_column_count columns,
 * made anew for each test function by init(). They cover the dialog's form, what its rows show
 * after refresh(), the rows left empty when the table is shorter than the dialog, the number a
 * Select button emits in each mode, the check marks taken from set_marked, and the column widths
 * as they scale with the viewport on show and resize. The helpers find a row's Select button in
 * column 4 and read the checked rows from the check state of column 0.
 */
#include "column_picker_dialog.h"
#include "variable_table.h"
#include <QPushButton>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// The Select button sits in column 4 as a cell widget. The result is null for a row that has none,
// and the empty-row test relies on that.
QPushButton* select_button(const column_picker_dialog& dialog, int row) {
    return qobject_cast<QPushButton*>(dialog.tableWidget->cellWidget(row, 4));
}

// Returns the rows whose column-0 item is checked, in row order. A row without an item there is
// skipped.
QVector<int> checked_rows(const column_picker_dialog& dialog) {
    QVector<int> rows;
    for (int r = 0; r < dialog.tableWidget->rowCount(); ++r) {
        const QTableWidgetItem* item = dialog.tableWidget->item(r, 0);
        if (item && item->checkState() == Qt::Checked)
            rows << r;
    }
    return rows;
}

} // namespace

class tst_column_picker_dialog : public QObject {
    Q_OBJECT
    // Every test function has a table of its own.
    std::unique_ptr<variable_table> variables;

private Q_SLOTS:
    // QtTest calls init() before each test function, so edits that one test makes to the table
    // never reach the next.
    void init() { variables = std::make_unique<variable_table>(default_column_count); }

    void form() {
        column_picker_dialog dialog(*variables);
        QCOMPARE(dialog.objectName(), QStringLiteral("Zselect_col_dlg"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Variable"));
        QCOMPARE(dialog.size(), QSize(639, 455));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.tableWidget->objectName(), QStringLiteral("tableWidget"));
    }

    void rows_show_the_columns() {
        variables->with([](QVector<var_itm>& t) {
            t[5].title = QStringLiteral("Piezo 1");
            t[5].name = QStringLiteral("Level");
            t[5].units = QStringLiteral("m");
        });
        column_picker_dialog dialog(*variables);
        dialog.refresh();
        QTableWidget* table = dialog.tableWidget;
        // The dialog has 257 rows while the table has 255 columns, so rows 255 and 256 have no
        // table column behind them.
        QCOMPARE(table->rowCount(), 257);
        QCOMPARE(table->columnCount(), 5);
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << table->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"Col", "Variable", "Name", "Units", "Select"}));
        QCOMPARE(table->item(5, 0)->text(), QStringLiteral("F"));
        QCOMPARE(table->item(5, 1)->text(), QStringLiteral("Piezo 1"));
        QCOMPARE(table->item(5, 2)->text(), QStringLiteral("Level"));
        QCOMPARE(table->item(5, 3)->text(), QStringLiteral("m"));
        QCOMPARE(table->item(254, 0)->text(), QStringLiteral("IU"));
        // "Col" is shown and checkable by the program only: not selectable, not editable.
        QCOMPARE(table->item(5, 0)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
        QVERIFY(table->item(5, 2)->flags() & Qt::ItemIsEditable);
        QCOMPARE(select_button(dialog, 5)->text(), QStringLiteral("Select"));
        QCOMPARE(table->rowHeight(5), 20);
        QCOMPARE(table->columnWidth(1), 200);
        QCOMPARE(table->columnWidth(4), 50);
    }

    // The two table sizes are the 255 columns the dialog first filled from and a table shrunk to
    // 10. The second case checks that rows filled by the first refresh are cleared again.
    void rows_beyond_the_table_are_empty_data() {
        QTest::addColumn<int>("columns");
        QTest::newRow("255 columns") << 255;
        QTest::newRow("a table shrunk to 10 columns") << 10;
    }
    void rows_beyond_the_table_are_empty() {
        QFETCH(int, columns);
        column_picker_dialog dialog(*variables);
        dialog.refresh(); // a first fill with 255 columns, then the table changes
        variables->reset(columns);
        dialog.refresh();
        // The table's last column still has its button. Rows from `columns` on, including 255 and
        // 256, have neither a button nor items.
        QVERIFY(select_button(dialog, columns - 1));
        for (int row : {columns, 255, 256}) {
            QVERIFY2(!dialog.tableWidget->cellWidget(row, 4), qPrintable(QString::number(row)));
            for (int c = 0; c < 4; ++c)
                QVERIFY(!dialog.tableWidget->item(row, c));
        }
    }

    void selection_result_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("result");
        // In mode 1 the result packs the row into the high byte and the tag into the low byte: row
        // 5 with tag 3 gives 5 * 256 + 3 = 1283. Modes 0 and 2 give the row alone.
        QTest::newRow("mode 1 packs row and tag") << 1 << 3 << 5 << 1283;
        QTest::newRow("mode 0: the row") << 0 << 3 << 5 << 5;
        QTest::newRow("mode 2: the row") << 2 << 3 << 5 << 5;
        QTest::newRow("mode 1, row 0, tag 0") << 1 << 0 << 0 << 0;
        // The last table row, 254, with the largest tag a quint8 holds, 255, gives 254 * 256 + 255
        // = 65279.
        QTest::newRow("mode 1, last row, largest tag") << 1 << 255 << 254 << 254 * 256 + 255;
    }
    void selection_result() {
        QFETCH(int, mode);
        QFETCH(int, tag);
        QFETCH(int, row);
        QFETCH(int, result);
        column_picker_dialog dialog(*variables);
        dialog.set_mode(mode, quint8(tag));
        dialog.show();
        QSignalSpy spy(&dialog, &column_picker_dialog::columnSelected);
        // One click emits columnSelected once with the packed number and hides the dialog.
        select_button(dialog, row)->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), result);
        QVERIFY(dialog.isHidden());
    }

    void check_marks_follow_the_marked_list() {
        column_picker_dialog dialog(*variables);
        // Row 300 lies beyond the 257 rows, so the list may name rows that do not exist; they get
        // no mark and cause no failure.
        dialog.set_marked({4, 7, 300}); // 300 names no row: skipped
        dialog.refresh();
        QCOMPARE(checked_rows(dialog), (QVector<int>{4, 7}));
        QCOMPARE(dialog.tableWidget->item(5, 0)->checkState(), Qt::Unchecked);
        // set_marked alone changes no check box. The marks follow the list only at the next
        // refresh().
        dialog.set_marked({});
        QCOMPARE(checked_rows(dialog), (QVector<int>{4, 7})); // until the next fill
        dialog.refresh();
        QVERIFY(checked_rows(dialog).isEmpty());
    }

    void showing_fills_and_scales_the_widths() {
        column_picker_dialog dialog(*variables);
        // The table is edited after construction and before show(), so seeing the new name proves
        // that showing the dialog refills the rows.
        variables->with([](QVector<var_itm>& t) { t[3].name = QStringLiteral("Flow"); });
        dialog.show();
        QCOMPARE(dialog.tableWidget->item(3, 2)->text(), QStringLiteral("Flow"));
        dialog.resize(1239, 600);
        QCoreApplication::processEvents();
        // Widths scale from a 600-pixel base: columns 0, 1 and 3 take 50, 200 and 100 units of
        // viewport width / 600. At 1239 pixels wide the Variable column therefore grows past 200.
        const double u = dialog.tableWidget->viewport()->width() / 600.0;
        QCOMPARE(dialog.tableWidget->columnWidth(0), int(50 * u));
        QCOMPARE(dialog.tableWidget->columnWidth(1), int(200 * u));
        QCOMPARE(dialog.tableWidget->columnWidth(3), int(100 * u));
        QVERIFY(dialog.tableWidget->columnWidth(1) > 200);

        // At its usual size the "Select" buttons show whole and nothing spills sideways.
        dialog.resize(639, 455);
        QCoreApplication::processEvents();
        QTableWidget* table = dialog.tableWidget;
        QVERIFY(table->fontMetrics().horizontalAdvance(QStringLiteral("Select")) <
                table->columnWidth(4));
        int total = 0;
        for (int c = 0; c < 5; ++c)
            total += table->columnWidth(c);
        QVERIFY2(total <= table->viewport()->width(), qPrintable(QString::number(total)));
    }
};

QTEST_MAIN(tst_column_picker_dialog)
#include "tst_column_picker_dialog.moc"
