#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class dialout_worker;

// The dial-out settings: phone number, call schedule, the modem's serial port, the number of
// columns of a downloaded record and how often a failed call is tried again. OK writes
// gsmdialout.xml and works out the next call again.
class dialout_settings_dialog : public QDialog {
    Q_OBJECT
public:
    explicit dialout_settings_dialog(dialout_worker& remote, QWidget* parent = nullptr);

    // Fills every control from the dial-out's settings.
    void load_from_remote();
    void accept() override;

    QLineEdit* phonenumber_ed = nullptr;
    QRadioButton* radioButton_hour = nullptr;
    QRadioButton* radioButton_twiday = nullptr;
    QRadioButton* radioButton_onceday = nullptr;
    // Monday to Sunday.
    QCheckBox* checkBox_mon = nullptr;
    QCheckBox* checkBox_tue = nullptr;
    QCheckBox* checkBox_wed = nullptr;
    QCheckBox* checkBox_thu = nullptr;
    QCheckBox* checkBox_fri = nullptr;
    QCheckBox* checkBox_sat = nullptr;
    QCheckBox* checkBox_sun = nullptr;
    QTimeEdit* timeEdit_0 = nullptr;
    QTimeEdit* timeEdit_1 = nullptr;
    QLineEdit* ComPortEd = nullptr;
    QLineEdit* ColNoEd = nullptr;
    // How often a failed call is tried again, 10 minutes apart.
    QSpinBox* RetriesSpin = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    // Says why OK was refused.
    QLabel* message_label = nullptr;

private:
    QCheckBox* day_box(int day) const;
    void check_type(int type);

    dialout_worker& remote_;
};
