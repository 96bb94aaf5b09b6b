/*
 * Lets the user move one sensor to a free address. prepare() fills "From" with the devices whose
 * identification line has at least two characters and "To" with the slots whose line is shorter,
 * each entry carrying its slot index as item data. Whenever either current entry changes,
 * show_command() rebuilds the command from the two item data values and shows it. The "Set" slot
 * checks the command with the optional may_send callback, hands it to the core and closes the
 * dialog, so prepare() must run before each opening to refill the lists and re-enable "Set".
 */
#include "address_change_dialog.h"

#include "column_letters.h"
#include "sdi12_core.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

address_change_dialog::address_change_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , fromcomboBox(new QComboBox(this))
    , tocomboBox(new QComboBox(this))
    , pushButton(new QPushButton(QStringLiteral("Set"), this))
    , commandLabel(new QLabel(this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
    , core_(core) {
    setObjectName(QStringLiteral("AddressChangeDialog"));
    setWindowTitle(QStringLiteral("Change Device Address"));
    setWindowModality(Qt::ApplicationModal);
    fromcomboBox->setObjectName(QStringLiteral("fromcomboBox"));
    tocomboBox->setObjectName(QStringLiteral("tocomboBox"));
    // connectSlotsByName further down finds on_pushButton_clicked through this object name, so the
    // name must be set before that call.
    pushButton->setObjectName(QStringLiteral("pushButton"));
    commandLabel->setObjectName(QStringLiteral("commandLabel"));
    commandLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    // "Set" sends and closes, as OK would; its own slot does the work.
    buttonBox->addButton(pushButton, QDialogButtonBox::AcceptRole);
    pushButton->setDefault(true);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("From"), fromcomboBox);
    form->addRow(QStringLiteral("To"), tocomboBox);
    form->addRow(QStringLiteral("Command"), commandLabel);
    form->addRow(buttonBox);
    // Wide enough for an identification line (address, version, vendor, model, serial).
    fromcomboBox->setMinimumContentsLength(30);
    fromcomboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    // The button box's accepted signal is never connected, so the dialog closes only through the
    // slot's own close(). A refused or empty command therefore leaves it open.
    QMetaObject::connectSlotsByName(this);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(fromcomboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &address_change_dialog::show_command);
    connect(tocomboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &address_change_dialog::show_command);
    // Both lists are still empty here, so the label starts as "(nothing to send)".
    show_command();
}

void address_change_dialog::prepare() {
    // The identification lines are copied out inside the callback, and the combo boxes are filled
    // only after it returns.
    const QStringList idents = core_.devices.with([](const sdi12_core::device_model& d) {
        QStringList list;
        for (const idev& device : d.list)
            list << device.ident;
        return list;
    });
    fromcomboBox->clear();
    tocomboBox->clear();
    // i is the slot index stored as item data. For example, a short line at slot 10 adds a "To"
    // entry whose data is 10 and whose text is index_to_address(10).
    for (int i = 0; i < idents.size(); ++i) {
        const QString& ident = idents.at(i);
        if (ident.size() < 2) {
            tocomboBox->addItem(QString(index_to_address(i)), i);
        } else {
            // The identification line keeps the sensor's CR, which a list entry would show.
            QString shown = ident;
            // Strips every trailing CR and LF, so "...\r\n" loses two characters.
            while (shown.endsWith(QLatin1Char('\r')) || shown.endsWith(QLatin1Char('\n')))
                shown.chop(1);
            fromcomboBox->addItem(shown, i);
        }
    }
    // Re-enabled because a previous "Set" disabled it before sending.
    pushButton->setEnabled(true);
    show_command();
}

// With "From" data 0 and "To" data 5, this gives index_to_address(0) + "A" + index_to_address(5) +
// "!". The result is empty after a clear, or when no device answered.
QString address_change_dialog::command() const {
    if (fromcomboBox->currentIndex() < 0 || tocomboBox->currentIndex() < 0)
        return QString();
    const int from = fromcomboBox->currentData().toInt();
    const int to = tocomboBox->currentData().toInt();
    return QString(index_to_address(from)) + QLatin1Char('A') + index_to_address(to) +
           QLatin1Char('!');
}

void address_change_dialog::show_command() {
    const QString text = command();
    commandLabel->setText(text.isEmpty() ? QStringLiteral("(nothing to send)") : text);
}

void address_change_dialog::on_pushButton_clicked() {
    const QString text = command();
    if (text.isEmpty())
        return;
    // A false answer returns before the button is disabled, so the user can try again.
    if (may_send &&
        !may_send(QStringLiteral("Logging pauses for the address change and resumes after it.")))
        return;
    // Disabled until the next prepare(), so the command cannot go out twice.
    pushButton->setEnabled(false);
    core_.do_cmd(text, 1);
    close();
}
