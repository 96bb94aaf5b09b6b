#pragma once

#include "forward_settings.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Orva > Forwarding: edits Config/forward.xml. OK checks the settings (when forwarding is on)
// and writes the file; what is wrong is shown in the dialog, which then stays open. The
// forwarder reads the file when the dialog is accepted.
class forwarding_dialog : public QDialog {
    Q_OBJECT
public:
    explicit forwarding_dialog(QWidget* parent = nullptr);

    // Fills the fields from the file (defaults when it is missing).
    void load(const QString& path);
    forward_settings settings() const;
    QString path() const { return path_; }

    QCheckBox* enabledBox = nullptr;
    QLineEdit* hostEdit = nullptr;
    QSpinBox* portSpin = nullptr;
    QCheckBox* tlsBox = nullptr;
    QLineEdit* caFileEdit = nullptr;
    QPushButton* caBrowseButton = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* prefixEdit = nullptr;
    QLineEdit* stationEdit = nullptr;
    QLabel* problemLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public Q_SLOTS:
    void accept() override;

private:
    void update_enabled_fields();

    QString path_;
};
