#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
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
    // The serial devices present; choosing one links the chosen COM number to it with OK.
    // Item 0 leaves the link as it is; the others carry the device's lasting path as data.
    QComboBox* serialDevice_comboBox = nullptr;
    QLabel* serialDevice_label = nullptr; // what OK will do with the choice, or why it can't
    // Where the lasting names of serial adapters are (a test points it at a folder of its own),
    // and whether this user may open a device.
    QString by_id_folder;
    std::function<bool(const QString& path)> may_open;
    // Lists the serial devices again, and names the linked ones in the COM list.
    void refresh_serial_devices();
    QDialogButtonBox* buttonBox = nullptr;

public Q_SLOTS:
    void on_comboBox_currentIndexChanged(int index);
    void on_file_toolButton_clicked();
    void on_serialDevice_comboBox_currentIndexChanged(int index);

private:
    int chosen_com_port() const;
    // The device item `index` of the picker stands for: lasting path, node.
    QString picked_target(int index) const;
    QString picked_node(int index) const;

    sdi12_core& core_;
};
