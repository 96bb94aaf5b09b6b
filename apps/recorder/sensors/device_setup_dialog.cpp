#include "device_setup_dialog.h"

#include "column_letters.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

device_setup_dialog::device_setup_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , config_comboBox(new QComboBox(this))
    , startcol_comboBox(new QComboBox(this))
    , idEdit(new QPlainTextEdit(this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
    , core_(core) {
    setObjectName(QStringLiteral("dev_assoc_dlg"));
    setWindowTitle(QStringLiteral("Device Setup"));
    config_comboBox->setObjectName(QStringLiteral("config_comboBox"));
    startcol_comboBox->setObjectName(QStringLiteral("startcol_comboBox"));
    idEdit->setObjectName(QStringLiteral("idEdit"));
    idEdit->setReadOnly(true);
    // An identification is one line; room for three (a long one wraps) and no more, so the
    // dialog has no empty box in its middle.
    idEdit->setFixedHeight(idEdit->fontMetrics().lineSpacing() * 3 +
                           2 * (idEdit->frameWidth() + int(idEdit->document()->documentMargin())));
    // Wide enough for the names of the descriptions.
    config_comboBox->setMinimumContentsLength(28);
    config_comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Configuration"), config_comboBox);
    form->addRow(QStringLiteral("Start Column"), startcol_comboBox);
    form->addRow(QStringLiteral("Device ID"), idEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttonBox);

    QMetaObject::connectSlotsByName(this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void device_setup_dialog::open_device(int index) {
    fill(index);
    show();
    raise();
    activateWindow();
}

void device_setup_dialog::fill(int index) {
    index_ = (index >= 0 && index < device_count) ? index : -1;
    idev device;
    if (index_ >= 0)
        device = core_.devices.with(
            [this](const sdi12_core::device_model& d) { return unshared(d.list.value(index_)); });

    entries_ = read_assoc_file(assoc_file_path());
    idEdit->setPlainText(device.ident);

    candidates_ = assoc_candidates(entries_, device.ident);
    config_comboBox->clear();
    for (const assoc_entry& entry : qAsConst(candidates_))
        config_comboBox->addItem(entry.name);

    const QStringList columns = core_.variables().with(column_names);
    startcol_comboBox->clear();
    startcol_comboBox->addItems(columns);
    // A start column beyond the table (possible in a hand-edited config.xml) selects nothing;
    // OK then keeps it.
    startcol_comboBox->setCurrentIndex(device.start_col < columns.size() ? device.start_col : -1);

    config_comboBox->setCurrentIndex(shown_candidate(candidates_, device.cfg_file));
}

void device_setup_dialog::on_buttonBox_accepted() {
    if (index_ < 0)
        return;
    const int k = config_comboBox->currentIndex();
    // With no candidate to choose (devassoc.xml missing, or nothing offered for this ident) the
    // device keeps its description file: clearing it would silently drop the device from
    // logging, and the start column can still be changed.
    const bool file_chosen = k >= 0 && k < candidates_.size();
    const QString file = file_chosen ? candidates_.at(k).file : QString();
    const bool column_chosen = startcol_comboBox->currentIndex() >= 0;
    const int start = column_index(startcol_comboBox->currentText());
    core_.devices.with([&](sdi12_core::device_model& d) {
        idev& device = d.list[index_];
        if (file_chosen)
            device.cfg_file = file;
        if (column_chosen)
            device.start_col = start;
    });
    Q_EMIT dev_changed(index_);
}
