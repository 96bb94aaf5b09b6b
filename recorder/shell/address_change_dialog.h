#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;
class sdi12_core;

// "Change Device Address": moves a sensor from its address to a free one with the SDI-12
// change-address command (aAb!). "From" lists the devices that answered the last scan, "To" the
// free slots by number; each entry carries its slot index (0..61) as item data. When the sensor
// answers, the core reports cmd_event(1) and the main window scans the bus again.
class AddressChangeDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddressChangeDialog(sdi12_core& core, QWidget* parent = nullptr);

    // Before every opening: both lists rebuilt from the device list, "Set" enabled.
    void prepare();

    QComboBox* fromcomboBox;
    QComboBox* tocomboBox;
    QPushButton* pushButton;

public Q_SLOTS:
    // "Set": sends from-address "A" to-address "!" and closes.
    void on_pushButton_clicked();

private:
    sdi12_core& core_;
};
