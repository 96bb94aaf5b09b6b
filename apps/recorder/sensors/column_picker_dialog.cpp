#include "column_picker_dialog.h"

#include "variable_table.h"
#include <QPushButton>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Base widths of the five columns; they add up to 600, the width they are scaled from.
constexpr int base_widths[5] = {50, 200, 200, 100, 50};
constexpr int base_total = 600;

struct column_texts {
    QString col, title, name, units;
};

} // namespace

column_picker_dialog::column_picker_dialog(const variable_table& variables, QWidget* parent)
    : QDialog(parent)
    , tableWidget(new QTableWidget(this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
    , variables_(variables) {
    setObjectName(QStringLiteral("Zselect_col_dlg"));
    setWindowTitle(QStringLiteral("Select Variable"));
    setModal(true);
    resize(639, 455);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    // Rows of 20 pixels, even where the style would make the minimum taller.
    tableWidget->verticalHeader()->setMinimumSectionSize(20);
    tableWidget->verticalHeader()->setDefaultSectionSize(20);
    // The "Col" letters name the rows; row numbers beside them only mislead (row 4 is D).
    tableWidget->verticalHeader()->setVisible(false);
    // 257 rows always scroll: with the bar always there the widths fit the viewport at once
    // instead of spilling under a bar that appears afterwards.
    tableWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tableWidget);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    shown = true;
}

void column_picker_dialog::set_mode(int mode_, quint8 tag_) {
    mode = mode_;
    tag = tag_;
}

void column_picker_dialog::set_marked(const QVector<int>& columns) {
    marked = columns;
}

void column_picker_dialog::refresh() {
    // Texts are copied under the table's lock; the widgets are built after it is released.
    const QVector<column_texts> columns = variables_.with([](const QVector<var_itm>& table) {
        QVector<column_texts> texts;
        texts.reserve(table.size());
        for (const var_itm& v : table)
            texts.append({v.col, v.title, v.name, v.units});
        return texts;
    });

    // Emptying the table first drops the buttons and items of rows that no longer have a column.
    tableWidget->setRowCount(0);
    tableWidget->setRowCount(row_count);
    tableWidget->setColumnCount(5);
    for (int c = 0; c < 5; ++c)
        tableWidget->setColumnWidth(c, base_widths[c]);
    tableWidget->setHorizontalHeaderLabels({QStringLiteral("Col"), QStringLiteral("Variable"),
                                            QStringLiteral("Name"), QStringLiteral("Units"),
                                            QStringLiteral("Select")});

    const int rows = qMin(columns.size(), row_count);
    for (int i = 0; i < rows; ++i) {
        const column_texts& t = columns.at(i);
        auto* col = new QTableWidgetItem(t.col);
        col->setFlags(Qt::ItemIsEnabled);
        tableWidget->setItem(i, 0, col);
        tableWidget->setItem(i, 1, new QTableWidgetItem(t.title));
        tableWidget->setItem(i, 2, new QTableWidgetItem(t.name));
        tableWidget->setItem(i, 3, new QTableWidgetItem(t.units));
        auto* button = new QPushButton(QStringLiteral("Select"));
        connect(button, &QPushButton::clicked, this, [this, i] { selected(i); });
        tableWidget->setCellWidget(i, 4, button);
    }

    for (int i = 0; i < row_count; ++i) {
        if (QTableWidgetItem* item = tableWidget->item(i, 0))
            item->setCheckState(Qt::Unchecked);
    }
    for (int row : qAsConst(marked)) {
        if (QTableWidgetItem* item = tableWidget->item(row, 0))
            item->setCheckState(Qt::Checked);
    }
}

void column_picker_dialog::selected(int row) {
    hide();
    const int result = mode == 1 ? row * 256 + tag : row;
    Q_EMIT columnSelected(result);
}

void column_picker_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refresh();
    set_proportional_widths();
}

void column_picker_dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (shown)
        set_proportional_widths();
}

void column_picker_dialog::set_proportional_widths() {
    const double u = tableWidget->viewport()->width() / double(base_total);
    int widths[5];
    for (int c = 0; c < 5; ++c)
        widths[c] = int(base_widths[c] * u);
    // The "Select" buttons show their text whole; the two wide text columns make the room.
    const int button = tableWidget->fontMetrics().horizontalAdvance(QStringLiteral("Select")) + 20;
    if (widths[4] < button) {
        const int extra = button - widths[4];
        widths[4] = button;
        widths[1] -= extra / 2;
        widths[2] -= extra - extra / 2;
    }
    for (int c = 0; c < 5; ++c)
        tableWidget->setColumnWidth(c, widths[c]);
}
