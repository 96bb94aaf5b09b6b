#pragma once

#include "records.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QDialogButtonBox;
class QPushButton;
class QTableWidget;
class sdi12_core;

// "SDI12 V1.4 Documentation": asks a sensor for the metadata of its measured values 1 to 10
// (aIM_001! .. aIM_010!), shows the identifiers, units and descriptions, and on "Update" copies
// them into the variable table at the proposed columns (the device's columns from its start
// column on, by their letters; every cell can be edited first). The main window keeps one for
// the whole run and opens it from the "IDv1.4" button of a device row.
//
// The requests live in the device record's ident_list inside `core.devices`, which the core's
// worker fills while it runs them; the dialog reaches that list only under the devices lock.
class ident_v14_dialog : public QDialog {
    Q_OBJECT
public:
    explicit ident_v14_dialog(sdi12_core& core, QWidget* parent = nullptr);

    // The whole opening for device `device_index` (0..61): start_id, show.
    void open_device(int device_index);
    // Builds the ten requests in the device's ident_list and asks the core to run them.
    void start_id(int device_index);
    int device_index() const { return index_; }

    // Draws the rows whose request changed since they were last drawn (sent, answered), and only
    // those: what the user types into the other rows meanwhile stays. Run on every report of the
    // core, whatever its index (a missing reply reports -1). A plain member, connected
    // explicitly (connecting by name would look for a "cmd" child).
    void on_cmd_resp(int index);
    // What a row of the table writes into one column of the variable table; a text is written
    // only when its cell exists.
    struct column_update {
        int column = 0;
        bool has_title = false, has_name = false, has_units = false;
        QString title, name, units;
    };
    // The rows that propose a column, as updates of the columns the variable table has.
    QVector<column_update> proposed_updates() const;
    // Asks before names or units the user has are replaced; false when the user declines.
    bool may_replace(const QVector<column_update>& updates);
    // Writes the rows that propose a column into the variable table (through apply_updates when
    // it is set), then varlist_updated. False, and nothing written, when the user declined.
    bool update_varlist();
    // How the updates reach the variable table; unset, they are written into it directly. The
    // main window makes them a step the user can undo.
    std::function<void(const QVector<column_update>&)> apply_updates;

    // The parts of a metadata reply (address, identifier, units[, description]). Its line end
    // is dropped; a closing ";" stays with the last part.
    static QStringList reply_parts(const QString& reply);
    // A field as it goes into the variable table: without surrounding blanks and without the
    // ";" that closes the reply's field list ("resonant frequency;" -> "resonant frequency").
    static QString field_text(const QString& part);
    // The column a "col" cell names by its letters ("D", "aa"); -1 for anything else.
    static int column_of(const QString& letters);

    static constexpr int parameter_count = 10;
    static constexpr int row_count = 11;
    enum columns {
        cmd_column,
        response_column,
        col_column,
        variable_column,
        name_column,
        units_column
    };

    QTableWidget* tableWidget;
    QPushButton* pushButton;
    QDialogButtonBox* buttonBox;

Q_SIGNALS:
    // After "Update", with the device's index in `core.devices` (an index rather than a pointer
    // into the guarded list: the receiver can't be tempted to read the record without the lock).
    // The receiver refreshes its variable and formula tables.
    void varlist_updated(int device_index);

public Q_SLOTS:
    // "Update"; connected by name.
    void on_pushButton_clicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void set_headers();
    void set_widths();
    void put(int row, int column, const QString& text);
    void draw_row(int row, const sdi12ident_itm& item, int start_col);
    // A row is listed once its request is sent, and stays listed unless the sensor answered
    // that it has no such parameter.
    void show_listed_rows(const QVector<sdi12ident_itm>& items);

    sdi12_core& core_;
    int index_ = -1;
    QVector<int> drawn_status_; // per row, the request status the row shows; -1 not drawn
};
