#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class sdi12_core;

// "Manual Commands": sends any command text the user types and shows the last lines the core
// printed, so that the reply can be read at once. The main window keeps one for the whole run
// and connects the core's printline to new_text when it makes it, so the output accumulates
// whether the dialog is open or not.
class manual_command_dialog : public QDialog {
    Q_OBJECT
public:
    explicit manual_command_dialog(sdi12_core& core, QWidget* parent = nullptr);

    // The pieces of output kept: the text split at each LF, the last 12 pieces.
    static constexpr int kept_pieces = 12;

    QLineEdit* lineEdit;
    QPushButton* pushButton;
    QPlainTextEdit* resultText;
    QDialogButtonBox* buttonBox; // Close

    // Asked before a command goes out, with the reason; false keeps it back. The main window
    // asks the user when a command would pause a running log.
    std::function<bool(const QString&)> may_send;

public Q_SLOTS:
    // "Send": the line's text goes to the core as typed, as one command.
    void on_pushButton_clicked();
    // Console output from the core (queued): appended, then cut to the last 12 pieces.
    void new_text(const QString& text);

private:
    sdi12_core& core_;
};
