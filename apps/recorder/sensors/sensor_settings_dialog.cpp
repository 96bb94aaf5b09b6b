#include "sensor_settings_dialog.h"

#include "column_letters.h"
#include "option_commands.h"
#include "sdi12_core.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

constexpr int row_height = 20;
constexpr int button_width = 50;
constexpr int min_height = 200;
constexpr int max_height = 529;

const QColor confirmed_colour(255, 255, 255);
const QColor edited_colour(255, 127, 127);

bool has_value_cell(const QString& type) {
    return type == QLatin1String("FLOAT") || type == QLatin1String("STRING") ||
           type == QLatin1String("SELECT");
}

// A SELECT option is shown by the name its description gives the device's value ("mBar" for
// 0): the user chooses among names, the sensor stores and answers its own texts. A text that is
// no known value (or name) passes unchanged both ways.
QString shown_text(const dev_opt& option, const QString& device_text) {
    if (option.type != QLatin1String("SELECT"))
        return device_text;
    const int i = option.opts.indexOf(device_text);
    return i >= 0 && i < option.vals.size() ? option.vals.at(i) : device_text;
}

QString device_text(const dev_opt& option, const QString& shown) {
    if (option.type != QLatin1String("SELECT"))
        return shown;
    const int i = option.vals.indexOf(shown);
    return i >= 0 && i < option.opts.size() ? option.opts.at(i) : shown;
}

} // namespace

sensor_settings_dialog::sensor_settings_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , gridLayout(new QGridLayout(this))
    , tableWidget(new QTableWidget(this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Close, this))
    , core_(core) {
    setObjectName(QStringLiteral("edit_device_cfg"));
    setWindowTitle(QStringLiteral("Edit Sensor Configuration"));
    setModal(true);
    resize(570, max_height);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->verticalHeader()->setVisible(false);
    // Rows of 20 pixels, even where the style would make the minimum taller.
    tableWidget->verticalHeader()->setMinimumSectionSize(row_height);
    tableWidget->verticalHeader()->setDefaultSectionSize(row_height);
    gridLayout->addWidget(tableWidget, 0, 0);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    gridLayout->addWidget(buttonBox, 1, 0);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(tableWidget, &QTableWidget::cellChanged, this,
            &sensor_settings_dialog::on_cell_changed);
    // Once for the whole run: an opening does not add another connection.
    connect(&core_, &sdi12_core::multicommand_finished, this,
            &sensor_settings_dialog::on_devopt_changed, Qt::QueuedConnection);
    connect(&core_, &sdi12_core::command_finished, this, &sensor_settings_dialog::on_cmd_end,
            Qt::QueuedConnection);
}

void sensor_settings_dialog::open_device(int device_index) {
    set_device(device_index);
    if (index_ >= 0) {
        // The option list sits inside the device record, which is never moved (the device list
        // never changes length); the worker reaches it only under the devices lock.
        QVector<dev_opt>* options = nullptr;
        QString address;
        core_.devices.with([&](sdi12_core::device_model& d) {
            idev& device = d.list[index_];
            options = &device.options;
            address = device.addr;
        });
        core_.do_multicmd(options, address);
    }
    show();
    raise();
    activateWindow();
}

void sensor_settings_dialog::set_device(int device_index) {
    index_ = (device_index >= 0 && device_index < device_count) ? device_index : -1;
    // A write still waiting for its reply belongs to the previous opening.
    pending_row = -1;
    pending_value_.clear();
    if (index_ >= 0) {
        core_.devices.with([this](sdi12_core::device_model& d) {
            for (dev_opt& option : d.list[index_].options)
                option.value.clear();
        });
    }

    tableWidget->clear();
    tableWidget->setRowCount(0);
    tableWidget->setColumnCount(4);
    tableWidget->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value"),
                                            QStringLiteral("tool"), QStringLiteral("Set")});
    tableWidget->setColumnWidth(0, 200);
    tableWidget->setColumnWidth(1, 200);
    tableWidget->setColumnWidth(2, 50);
    if (shown)
        set_auto_widths();
    // The rows are drawn at once, with empty values, rather than at the first answer: options
    // that are never read (an "Action" has no read command) or a sensor that does not answer
    // would otherwise leave the user an empty table with nothing to press.
    on_devopt_changed();
    fit_height();
}

// As high as the device's options need, up to the usual 529 pixels (more options scroll):
// a sensor with five settings no longer sits in a mostly empty window.
void sensor_settings_dialog::fit_height() {
    const QMargins margins = gridLayout->contentsMargins();
    const int table = tableWidget->horizontalHeader()->sizeHint().height() +
                      tableWidget->rowCount() * row_height + 2 * tableWidget->frameWidth() + 2;
    const int wanted = margins.top() + table + gridLayout->verticalSpacing() +
                       buttonBox->sizeHint().height() + margins.bottom();
    resize(width(), qBound(min_height, wanted, max_height));
}

void sensor_settings_dialog::on_devopt_changed() {
    if (index_ < 0)
        return;
    const QVector<dev_opt> options = core_.devices.with(
        [this](const sdi12_core::device_model& d) { return unshared(d.list.at(index_).options); });
    tableWidget->setRowCount(options.size());
    for (int r = 0; r < options.size(); ++r) {
        draw_row(r, options.at(r));
        tableWidget->setRowHeight(r, row_height);
    }
}

void sensor_settings_dialog::draw_row(int row, const dev_opt& option) {
    const QString& type = option.type;
    if (type == QLatin1String("LABEL")) {
        put_label(row, 0, option.description);
        put_label(row, 1, option.value);
        clear_cell(row, 2);
        clear_cell(row, 3);
    } else if (has_value_cell(type)) {
        put_label(row, 0, option.description);
        put_value(row, shown_text(option, option.value));
        set_highlight(row, option);
        put_button(row, 2, QStringLiteral("Tool"), option);
        put_button(row, 3, QStringLiteral("Set"), option);
    } else if (type == QLatin1String("CMD")) {
        put_label(row, 0, option.description);
        clear_cell(row, 1);
        put_button(row, 2, QStringLiteral("Action"), option);
        clear_cell(row, 3);
    } else {
        for (int c = 0; c < 4; ++c)
            clear_cell(row, c);
    }
}

void sensor_settings_dialog::put_label(int row, int column, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(tableWidget->cellWidget(row, column))) {
        label->setText(text);
        return;
    }
    clear_cell(row, column);
    tableWidget->setCellWidget(row, column, new QLabel(text));
}

void sensor_settings_dialog::put_value(int row, const QString& text) {
    if (tableWidget->cellWidget(row, 1))
        tableWidget->removeCellWidget(row, 1);
    if (QTableWidgetItem* item = tableWidget->item(row, 1))
        item->setText(text);
    else
        tableWidget->setItem(row, 1, new QTableWidgetItem(text));
}

// A button that is already there is kept as it is.
void sensor_settings_dialog::put_button(int row, int column, const QString& text,
                                        const dev_opt& option) {
    if (auto* existing = qobject_cast<QPushButton*>(tableWidget->cellWidget(row, column))) {
        if (existing->text() == text)
            return;
    }
    clear_cell(row, column);
    if (text == QLatin1String("Tool")) {
        auto* button = new QPushButton(text);
        auto* menu = new QMenu(button);
        auto add_entry = [&](const QString& entry, int code) {
            menu->addAction(entry)->setData(code);
        };
        if (option.type == QLatin1String("SELECT")) {
            // Indices from 101 on belong to the fixed entries below.
            const int names = qMin(option.vals.size(), max_select_names);
            for (int i = 0; i < names; ++i)
                add_entry(option.vals.at(i), i);
        }
        add_entry(QStringLiteral("Default"), menu_default);
        add_entry(QStringLiteral("Undo"), menu_undo);
        add_entry(QStringLiteral("Cancel"), menu_cancel);
        connect(menu, &QMenu::triggered, this,
                [this, row](QAction* action) { on_tool_entry(action->data().toInt(), row); });
        button->setMenu(menu);
        tableWidget->setCellWidget(row, column, button);
        return;
    }
    auto* button = new QPushButton(text);
    connect(button, &QPushButton::clicked, this, [this, row] { on_devopt_set(row); });
    tableWidget->setCellWidget(row, column, button);
}

void sensor_settings_dialog::clear_cell(int row, int column) {
    if (tableWidget->cellWidget(row, column))
        tableWidget->removeCellWidget(row, column);
    delete tableWidget->takeItem(row, column);
}

void sensor_settings_dialog::on_cell_changed(int row, int column) {
    if (column != 1)
        return;
    dev_opt option;
    if (stored_option(row, &option))
        set_highlight(row, option);
}

void sensor_settings_dialog::set_highlight(int row, const dev_opt& option) {
    QTableWidgetItem* item = tableWidget->item(row, 1);
    if (!item)
        return;
    // A SELECT cell matches when it names the stored value or is that value itself.
    const bool same = device_text(option, item->text()) == option.value;
    const QColor colour = same ? confirmed_colour : edited_colour;
    // A change of colour is a change of the item too: it must not report itself as an edit.
    const QSignalBlocker blocker(tableWidget);
    item->setBackground(colour);
}

bool sensor_settings_dialog::stored_option(int row, dev_opt* option) const {
    if (index_ < 0)
        return false;
    return core_.devices.with([&](const sdi12_core::device_model& d) {
        const QVector<dev_opt>& options = d.list.at(index_).options;
        if (row < 0 || row >= options.size())
            return false;
        *option = unshared(options.at(row));
        return true;
    });
}

void sensor_settings_dialog::on_devopt_set(int row) {
    dev_opt option;
    if (!stored_option(row, &option))
        return;
    const QString address = core_.devices.with(
        [this](const sdi12_core::device_model& d) { return d.list.at(index_).addr; });
    const QTableWidgetItem* item = tableWidget->item(row, 1);
    const QString value = item ? item->text() : QString();
    const QString command = option_command(option, 2, address, value);
    // An option without a write command has nothing to send: sending nothing would still wait a
    // second for a reply, and any stray line would then be taken as the sensor's acceptance.
    if (command.isEmpty())
        return;
    pending_row = row;
    pending_value_ = value;
    last_command = command;
    core_.do_cmd(command, 0);
}

void sensor_settings_dialog::on_cmd_end() {
    if (pending_row < 0)
        return;
    const int row = pending_row;
    // The value stored is the text that was written, even if the cell was edited again while
    // the reply was awaited: that text is what the sensor accepted. An "Action" has no value.
    if (!core_.last_cmd_reply().isEmpty() && tableWidget->item(row, 1)) {
        core_.devices.with([&](sdi12_core::device_model& d) {
            QVector<dev_opt>& options = d.list[index_].options;
            if (row < options.size()) // the sensor's own text, as a read would give it
                options[row].value = device_text(options[row], pending_value_);
        });
    }
    on_devopt_changed();
    on_cell_changed(row, 1);
    pending_row = -1;
}

void sensor_settings_dialog::on_tool_entry(int code, int row) {
    dev_opt option;
    if (!stored_option(row, &option))
        return;
    QTableWidgetItem* item = tableWidget->item(row, 1);
    if (!item)
        return;
    if (code == menu_default)
        item->setText(shown_text(option, option.default_value));
    else if (code == menu_undo)
        item->setText(shown_text(option, option.value));
    else if (code >= 0 && code < max_select_names && code < option.vals.size() &&
             code < option.opts.size())
        item->setText(option.vals.at(code)); // written as opts[code]
    // menu_cancel: nothing changes.
    set_highlight(row, option);
}

void sensor_settings_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    shown = true;
    set_auto_widths();
}

void sensor_settings_dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (shown)
        set_auto_widths();
}

// command_finished carries no sender: once the dialog is closed, a later command from elsewhere
// (Manual Commands) must not be taken for the reply to a write that never got one.
void sensor_settings_dialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    pending_row = -1;
}

void sensor_settings_dialog::set_auto_widths() {
    tableWidget->setColumnWidth(2, button_width);
    tableWidget->setColumnWidth(3, button_width);
    const int w = qMax(3, tableWidget->viewport()->width() - 2 * button_width);
    tableWidget->setColumnWidth(0, w * 2 / 3);
    tableWidget->setColumnWidth(1, w / 3);
}
