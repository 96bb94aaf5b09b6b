#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class sdi12_core;

// "Change Device Address": moves a sensor from its address to a free one with the SDI-12
// change-address command (aAb!). "From" lists the devices that answered the last scan, "To" the
// free addresses ("0".."9", "a".."z", "A".."Z"); each entry carries its slot index (0..61) as
// item data. The command that "Set" sends is shown before it is sent. When the sensor answers,
// the core reports cmd_event(1) and the main window scans the bus again.
class address_change_dialog : public QDialog {
    Q_OBJECT
public:
    explicit address_change_dialog(sdi12_core& core, QWidget* parent = nullptr);

    // Before every opening: both lists rebuilt from the device list, "Set" enabled.
    void prepare();

    QComboBox* fromcomboBox;
    QComboBox* tocomboBox;
    QPushButton* pushButton;
    QLabel* commandLabel;        // the command "Set" sends, for the current choice
    QDialogButtonBox* buttonBox; // "Set" and Cancel, in the platform's order

    // Asked before the command goes out, with the reason; false keeps it back (and the dialog
    // open). The main window asks the user when it would pause a running log.
    std::function<bool(const QString&)> may_send;

public Q_SLOTS:
    // "Set": sends from-address "A" to-address "!" and closes.
    void on_pushButton_clicked();

private:
    // The command for the current choice; empty when a list has no current entry.
    QString command() const;
    void show_command();

    sdi12_core& core_;
};
