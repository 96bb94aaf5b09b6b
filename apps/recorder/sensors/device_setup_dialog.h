#pragma once

#include "assoc_file.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QDialogButtonBox;
class QPlainTextEdit;
class sdi12_core;

// The Device Setup dialog: binds one device to a description file offered for its
// identification by devassoc.xml, and to the column where its values start. Shown without
// blocking; the main window keeps one for the whole run.
//
// It reports the edited device by its index in `core.devices` rather than by a pointer into
// that list: the record may only be touched under the list's lock, and an index carries no
// temptation to dereference it without one.
class device_setup_dialog : public QDialog {
    Q_OBJECT
public:
    explicit device_setup_dialog(sdi12_core& core, QWidget* parent = nullptr);

    // Fills the dialog for device `index` (0..61) and shows it.
    void open_device(int index);
    // Fills the dialog for device `index`: devassoc.xml is read again, so every opening sees
    // the current file.
    void fill(int index);
    int device_index() const { return index_; }

    // The Start Column list begins here: A, B and C are the record number, date and time.
    static constexpr int first_device_column = 3;
    // The first column after every bound device but `except`.
    int first_free_column(int except) const;

    QComboBox* config_comboBox;
    QComboBox* startcol_comboBox;
    QPlainTextEdit* idEdit;
    QDialogButtonBox* buttonBox;

Q_SIGNALS:
    // After OK: the device's cfg_file and start_col are set. The receiver loads the description
    // (load_device_description(core, index)), rebuilds the logging program and
    // refreshes its tables.
    void dev_changed(int device_index);

public Q_SLOTS:
    void on_buttonBox_accepted();

private:
    // "E..F of the device at address 2 (D..F)" for every bound device whose cells the range
    // shares; empty when it shares none.
    QString overlap_text(int start, int cells) const;
    int cells_of(const QString& file) const;

    sdi12_core& core_;
    int index_ = -1;
    QVector<assoc_entry> entries_;    // all of devassoc.xml, in file order
    QVector<assoc_entry> candidates_; // entry k is item k of config_comboBox
};
