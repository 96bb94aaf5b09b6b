#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QDialogButtonBox;
class QGridLayout;
class QTableWidget;
class sdi12_core;
struct dev_opt;

// "Edit Sensor Configuration": the options a device's description declares, their values as
// read from the sensor, and a way to write new values one option at a time. The main window
// keeps one for the whole run and opens it from the "Config" button of a device row. A list
// ("SELECT") option is shown and chosen by its names; the sensor gets its own value texts.
//
// Every option value lives in the device record inside `core.devices`, which the core's worker
// writes while it reads the options. The dialog reads and writes those records only under that
// lock and knows its device by index, never by a pointer it could dereference without the lock.
// The core's reports arrive through queued connections made once, in the constructor.
class sensor_settings_dialog : public QDialog {
    Q_OBJECT
public:
    explicit sensor_settings_dialog(sdi12_core& core, QWidget* parent = nullptr);

    // The whole opening for device `device_index` (0..61): set_device, the core's read of every
    // option (do_multicmd with the device's option list and address), show.
    void open_device(int device_index);
    // The first step of an opening: every option's value emptied, the table emptied and set up.
    void set_device(int device_index);
    int device_index() const { return index_; }

    // The handlers, in drawing order. Connected explicitly (plain members, so that connecting by
    // name never mistakes them for form slots).
    // Draws every row from the stored options; run on every option the core has read.
    void on_devopt_changed();
    // Highlights a value cell whose text differs from the option's stored value.
    void on_cell_changed(int row, int column);
    // "Set" and "Action": writes the row's value with the option's write command.
    void on_devopt_set(int row);
    // The core's reply to a write: the value is stored when the reply is not empty.
    void on_cmd_end();
    // An entry of a row's "Tool" menu: a SELECT name's index, "Default", "Undo" or "Cancel".
    void on_tool_entry(int code, int row);

    // Tool menu entry codes after the SELECT names (which have indices 0..100).
    static constexpr int menu_default = 101;
    static constexpr int menu_undo = 102;
    static constexpr int menu_cancel = 103;
    static constexpr int max_select_names = 101;

    QGridLayout* gridLayout;
    QTableWidget* tableWidget;
    QDialogButtonBox* buttonBox; // Close

    int pending_row = -1; // the row whose write awaits the sensor's reply
    QString last_command; // the last write command sent
    bool shown = false;   // set at the first showing: from then on the widths follow the size

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void draw_row(int row, const dev_opt& option);
    void put_label(int row, int column, const QString& text);
    void put_value(int row, const QString& text);
    void put_button(int row, int column, const QString& text, const dev_opt& option);
    void clear_cell(int row, int column);
    void set_highlight(int row, const dev_opt& option);
    bool stored_option(int row, dev_opt* option) const;
    void set_auto_widths();
    void fit_height();

    sdi12_core& core_;
    int index_ = -1;
    QString pending_value_; // the text a pending write sends
};
