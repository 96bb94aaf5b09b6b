/*
 * Builds a modal dialog that sends an SDI-12 change-address command. prepare() fills both lists
 * from the core's device records, and Set turns the two chosen slot indices into addresses and
 * hands the command to the core. The lists start empty, so prepare() must run before the dialog is
 * shown, and Set does nothing unless both lists have a selection.
 */
#include "address_change_dialog.h"

#include "column_letters.h"
#include "sdi12_core.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>

AddressChangeDialog::AddressChangeDialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , fromcomboBox(new QComboBox(this))
    , tocomboBox(new QComboBox(this))
    , pushButton(new QPushButton(QStringLiteral("Set"), this))
    , core_(core) {
    setObjectName(QStringLiteral("AddressChangeDialog"));
    setWindowTitle(QStringLiteral("Change Device Address"));
    setWindowModality(Qt::ApplicationModal);
    fromcomboBox->setObjectName(QStringLiteral("fromcomboBox"));
    tocomboBox->setObjectName(QStringLiteral("tocomboBox"));
    pushButton->setObjectName(QStringLiteral("pushButton"));

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("From"), fromcomboBox);
    form->addRow(QStringLiteral("To"), tocomboBox);
    form->addRow(pushButton);

    // Wires on_pushButton_clicked to the button by its object name, so the name set above must
    // stay "pushButton".
    QMetaObject::connectSlotsByName(this);
}

void AddressChangeDialog::prepare() {
    const QStringList idents = core_.devices.with([](const sdi12_core::device_model& d) {
        QStringList list;
        for (const idev& device : d.list)
            list << device.ident;
        return list;
    });
    fromcomboBox->clear();
    tocomboBox->clear();
    for (int i = 0; i < idents.size(); ++i) {
        const QString& ident = idents.at(i);
        // An ident under two characters is taken as a free slot and offered by its index; a longer
        // one is a device that can be moved.
        if (ident.size() < 2) {
            tocomboBox->addItem(QString::number(i), i);
        } else {
            // The identification line keeps the sensor's CR, which a list entry would show.
            QString shown = ident;
            while (shown.endsWith(QLatin1Char('\r')) || shown.endsWith(QLatin1Char('\n')))
                shown.chop(1);
            fromcomboBox->addItem(shown, i);
        }
    }
    pushButton->setEnabled(true);
}

void AddressChangeDialog::on_pushButton_clicked() {
    if (fromcomboBox->currentIndex() < 0 || tocomboBox->currentIndex() < 0)
        return;
    const int from = fromcomboBox->currentData().toInt();
    const int to = tocomboBox->currentData().toInt();
    // Stays disabled until the next prepare(), so a second click cannot send the command twice.
    pushButton->setEnabled(false);
    // Moving slot 0 to slot 10 gives "0Aa!".
    const QString command = QString(index_to_address(from)) + QLatin1Char('A') +
                            index_to_address(to) + QLatin1Char('!');
    core_.do_cmd(command, 1);
    close();
}
