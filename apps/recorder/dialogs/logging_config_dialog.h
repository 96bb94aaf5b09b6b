#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QToolButton;
class sdi12_core;

// "Logging Configuration": how the recorder reaches its sensors (port or address, comm mode,
// scan pause) and how it logs (interval, file name). It edits the core's configuration and
// writes config.xml when accepted.
class logging_config_dialog : public QDialog {
    Q_OBJECT
public:
    explicit logging_config_dialog(sdi12_core& core, QWidget* parent = nullptr);

    void load_from_core();
    void accept() override;

    // Entries of the interval list: seconds and text, in list order.
    static const QVector<QPair<int, QString>>& intervals();
    static QStringList comm_modes();

    QLineEdit* comportEdit = nullptr;
    QComboBox* comboBox = nullptr;
    QComboBox* logginginterval_comboBox = nullptr;
    QLineEdit* filename_lineEdit = nullptr;
    QToolButton* file_toolButton = nullptr;
    QComboBox* modeComboBox = nullptr;
    QLineEdit* scanpause_ms = nullptr;
    QCheckBox* resume_checkBox = nullptr; // "Resume logging after a restart"
    QCheckBox* utc_checkBox = nullptr;    // "Record times in UTC"
    QDialogButtonBox* buttonBox = nullptr;

public Q_SLOTS:
    void on_comboBox_currentIndexChanged(int index);
    void on_file_toolButton_clicked();

private:
    sdi12_core& core_;
};
