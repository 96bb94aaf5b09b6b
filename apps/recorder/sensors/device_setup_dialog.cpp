#include "device_setup_dialog.h"

#include "column_letters.h"
#include "parse_dev_cfg.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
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

    // OK closes the dialog only once the binding is applied (on_buttonBox_accepted): a start
    // column the user declines to share keeps the dialog open for another choice.
    QMetaObject::connectSlotsByName(this);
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

    // A, B and C hold the record number, date and time: values put there are lost.
    const QStringList columns = core_.variables().with(column_names).mid(first_device_column);
    startcol_comboBox->clear();
    startcol_comboBox->addItems(columns);
    // A device not bound yet (or bound where no values can go) is offered the first column
    // after the bound devices, so that OK on what is shown logs it.
    const bool placed = !device.cfg_file.isEmpty() && device.start_col >= first_device_column;
    const int start = placed ? device.start_col : first_free_column(index_);
    // A start column beyond the table (possible in a hand-edited config.xml) selects nothing;
    // OK then keeps it.
    const int item = start - first_device_column;
    startcol_comboBox->setCurrentIndex(item < columns.size() ? item : -1);

    config_comboBox->setCurrentIndex(shown_candidate(candidates_, device.cfg_file));
}

int device_setup_dialog::first_free_column(int except) const {
    return core_.devices.with([except](const sdi12_core::device_model& d) {
        int next = first_device_column;
        for (int i = 0; i < d.list.size(); ++i) {
            const idev& other = d.list.at(i);
            if (i != except && !other.cfg_file.isEmpty() && other.cells > 0)
                next = qMax(next, other.start_col + other.cells);
        }
        return next;
    });
}

QString device_setup_dialog::overlap_text(int start, int cells) const {
    QStringList shared;
    core_.devices.with([&](const sdi12_core::device_model& d) {
        for (int i = 0; i < d.list.size(); ++i) {
            const idev& other = d.list.at(i);
            if (i == index_ || other.cfg_file.isEmpty() || other.cells <= 0)
                continue;
            const int first = qMax(start, other.start_col);
            const int last = qMin(start + cells, other.start_col + other.cells) - 1;
            if (first > last)
                continue;
            shared << QStringLiteral("%1 of the device at address %2 (%3..%4)")
                          .arg(first == last ? column_letters(first)
                                             : column_letters(first) + QStringLiteral("..") +
                                                   column_letters(last),
                               other.addr.isEmpty() ? QString::number(i) : other.addr,
                               column_letters(other.start_col),
                               column_letters(other.start_col + other.cells - 1));
        }
    });
    return shared.join(QStringLiteral(", "));
}

// The cells the chosen description gives the device: those of the file as it is now.
int device_setup_dialog::cells_of(const QString& file) const {
    idev probe = core_.devices.with([this](const sdi12_core::device_model& d) {
        return parse_dev_cfg::description_fields(d.list.at(index_));
    });
    probe.cfg_file = file;
    parse_dev_cfg().load_description(probe);
    return probe.cells;
}

void device_setup_dialog::on_buttonBox_accepted() {
    if (index_ < 0) {
        accept();
        return;
    }
    const int k = config_comboBox->currentIndex();
    // With no candidate to choose (devassoc.xml missing, or nothing offered for this ident) the
    // device keeps its description file: clearing it would silently drop the device from
    // logging, and the start column can still be changed.
    const bool file_chosen = k >= 0 && k < candidates_.size();
    const QString file = file_chosen ? candidates_.at(k).file : QString();
    const bool column_chosen = startcol_comboBox->currentIndex() >= 0;
    const int start = column_index(startcol_comboBox->currentText());
    const QString bound_file =
        file_chosen ? file : core_.devices.with([this](const sdi12_core::device_model& d) {
            return d.list.at(index_).cfg_file;
        });
    if (column_chosen && !bound_file.isEmpty()) {
        const QString shared = overlap_text(start, cells_of(bound_file));
        // Two devices writing the same cells overwrite each other's values in every record.
        if (!shared.isEmpty()) {
            QMessageBox box(QMessageBox::Question, windowTitle(),
                            QStringLiteral("Start column %1 overlaps the cells of another device.")
                                .arg(column_letters(start)),
                            QMessageBox::Yes | QMessageBox::Cancel, this);
            box.setInformativeText(
                QStringLiteral("Its values would go into %1. Bind it there anyway?").arg(shared));
            box.button(QMessageBox::Yes)->setText(QStringLiteral("Bind"));
            box.setDefaultButton(QMessageBox::Cancel);
            if (box.exec() != QMessageBox::Yes)
                return;
        }
    }
    core_.devices.with([&](sdi12_core::device_model& d) {
        idev& device = d.list[index_];
        if (file_chosen)
            device.cfg_file = file;
        if (column_chosen)
            device.start_col = start;
    });
    Q_EMIT dev_changed(index_);
    accept();
}
