#pragma once

#include <QDialog>
#include <QVector>

class QDialogButtonBox;
class QTableWidget;

// The Select Variable dialog: lists every column of the variable table with its title, name and
// units, and lets the user pick one with the "Select" button of its row. Each LCD panel window
// owns one. Rows the caller marks (the variables it already shows) carry a check mark.
//
// Callers set the mode, tag and marked rows, connect columnSelected once, and show the dialog;
// it is filled from the variable table on every showing.
class variable_table;

class column_picker_dialog : public QDialog {
    Q_OBJECT
public:
    explicit column_picker_dialog(const variable_table& variables, QWidget* parent = nullptr);

    static constexpr int row_count = 257;

    // Mode 1: the result is row * 256 + tag. Any other mode: the result is the row.
    void set_mode(int mode, quint8 tag);
    // Rows whose "Col" item gets a check mark at the next fill.
    void set_marked(const QVector<int>& columns);
    // Fills the rows from the variable table.
    void refresh();

    int mode = 0;
    quint8 tag = 0;
    QVector<int> marked;
    bool shown = false; // set once constructed: resizes then make the widths proportional

    QTableWidget* tableWidget;
    QDialogButtonBox* buttonBox;

Q_SIGNALS:
    void columnSelected(int result);

public Q_SLOTS:
    void selected(int row);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void set_proportional_widths();

    const variable_table& variables_;
};
