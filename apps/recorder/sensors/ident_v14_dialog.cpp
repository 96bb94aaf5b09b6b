#include "ident_v14_dialog.h"

#include "column_letters.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int width_hundredths[6] = {10, 40, 10, 10, 20, 10};

QString without_line_end(QString line) {
    while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    return line;
}

} // namespace

ident_v14_dialog::ident_v14_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , tableWidget(new QTableWidget(this))
    , pushButton(new QPushButton(QStringLiteral("Update"), this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Cancel, this))
    , core_(core) {
    setObjectName(QStringLiteral("sdi12v14_ident"));
    setWindowTitle(QStringLiteral("SDI12 V1.4 Documentation"));
    setModal(true);
    resize(665, 375);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    // Rows of 20 pixels, as in the other tables: all eleven fit without scrolling.
    tableWidget->verticalHeader()->setMinimumSectionSize(20);
    tableWidget->verticalHeader()->setDefaultSectionSize(20);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    // "Update" is the dialog's OK: the button box puts it where the platform puts OK.
    buttonBox->addButton(pushButton, QDialogButtonBox::AcceptRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tableWidget);
    layout->addWidget(buttonBox);
    set_headers();

    QMetaObject::connectSlotsByName(this);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Once for the whole run: an opening does not add another connection.
    connect(&core_, &sdi12_core::sdi12_ident_event, this, &ident_v14_dialog::on_cmd_resp,
            Qt::QueuedConnection);
}

void ident_v14_dialog::open_device(int device_index) {
    start_id(device_index);
    show();
    raise();
    activateWindow();
}

void ident_v14_dialog::start_id(int device_index) {
    if (device_index < 0 || device_index >= device_count)
        return;
    index_ = device_index;
    tableWidget->clearContents();
    tableWidget->setRowCount(0);

    // The list sits inside the device record, which is never moved (the device list never
    // changes length); the worker reaches it only under the devices lock.
    QVector<sdi12ident_itm>* list = nullptr;
    QString address;
    core_.devices.with([&](sdi12_core::device_model& d) {
        idev& device = d.list[index_];
        address = device.addr;
        device.ident_list.clear();
        for (int n = 1; n <= parameter_count; ++n) {
            sdi12ident_itm item;
            item.command = address + QStringLiteral("IM_%1!").arg(n, 3, 10, QLatin1Char('0'));
            device.ident_list.append(item);
        }
        list = &device.ident_list;
    });
    set_headers();
    tableWidget->setRowCount(row_count);
    drawn_status_.fill(-1, parameter_count);
    set_widths();
    on_cmd_resp(-1); // the rows as they are, until the first answer
    core_.do_identify_doc(list, address);
}

void ident_v14_dialog::on_cmd_resp(int index) {
    Q_UNUSED(index) // every report redraws the whole table
    if (index_ < 0)
        return;
    QVector<sdi12ident_itm> items;
    const int start_col = core_.devices.with([&](const sdi12_core::device_model& d) {
        const idev& device = d.list.at(index_);
        items = unshared(device.ident_list);
        return device.start_col;
    });

    const int rows = qMin(items.size(), qMin(parameter_count, drawn_status_.size()));
    for (int i = 0; i < rows; ++i) {
        if (drawn_status_.at(i) == items.at(i).status)
            continue;
        draw_row(i, items.at(i), start_col);
        drawn_status_[i] = items.at(i).status;
    }
    show_listed_rows(items);
    set_widths();
}

void ident_v14_dialog::show_listed_rows(const QVector<sdi12ident_itm>& items) {
    for (int i = 0; i < tableWidget->rowCount(); ++i) {
        bool listed = false;
        if (i < items.size() && i < parameter_count) {
            const sdi12ident_itm& item = items.at(i);
            const QStringList parts = reply_parts(item.reply);
            const bool has_parameter = parts.size() > 2 && !field_text(parts.at(1)).isEmpty();
            listed = item.status == 1 || (item.status == 2 && has_parameter);
        }
        tableWidget->setRowHidden(i, !listed);
    }
}

void ident_v14_dialog::draw_row(int row, const sdi12ident_itm& item, int start_col) {
    for (int c = cmd_column; c <= units_column; ++c)
        delete tableWidget->takeItem(row, c);
    if (item.status > 0)
        put(row, cmd_column, item.command);
    if (item.status == 2)
        put(row, response_column, without_line_end(item.reply));
    const QStringList parts = reply_parts(item.reply);
    if (parts.size() > 2 && !field_text(parts.at(1)).isEmpty()) {
        put(row, variable_column, field_text(parts.at(1)));
        put(row, units_column, field_text(parts.at(2)));
        if (parts.size() > 3)
            put(row, name_column, field_text(parts.at(3)));
        // Parameter n goes to the device's n-th column.
        put(row, col_column, column_letters(start_col + row));
    }
}

QStringList ident_v14_dialog::reply_parts(const QString& reply) {
    // The core keeps the sensor's CR at the end of the line; in a name or units it would reach
    // the tables and varlist.xml.
    return without_line_end(reply).split(QLatin1Char(','));
}

QString ident_v14_dialog::field_text(const QString& part) {
    QString text = part.trimmed();
    while (text.endsWith(QLatin1Char(';')) || text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

int ident_v14_dialog::column_of(const QString& letters) {
    const QString text = letters.trimmed().toUpper();
    // Only letters that name a column exactly: the general reading rule takes "NL" for N and
    // anything else for column A, the record number's, which must never be overwritten by a slip.
    const int index = column_index(text);
    return !text.isEmpty() && column_letters(index) == text ? index : -1;
}

QVector<ident_v14_dialog::column_update> ident_v14_dialog::proposed_updates() const {
    QVector<column_update> updates;
    for (int i = 0; i < parameter_count && i < tableWidget->rowCount(); ++i) {
        const QTableWidgetItem* col = tableWidget->item(i, col_column);
        if (!col || col->text().isEmpty())
            continue;
        const int c = column_of(col->text());
        if (c < 0)
            continue;
        column_update u;
        u.column = c;
        if (const QTableWidgetItem* cell = tableWidget->item(i, variable_column)) {
            u.has_title = true;
            u.title = cell->text();
        }
        if (const QTableWidgetItem* cell = tableWidget->item(i, name_column)) {
            u.has_name = true;
            u.name = cell->text();
        }
        if (const QTableWidgetItem* cell = tableWidget->item(i, units_column)) {
            u.has_units = true;
            u.units = cell->text();
        }
        updates.append(u);
    }
    // A column outside the table (an edited "col") has nothing to update: the row is skipped
    // rather than the table grown, whose size the column count fixes.
    const int columns = core_.variables().with([](const QVector<var_itm>& t) { return t.size(); });
    updates.erase(std::remove_if(updates.begin(), updates.end(),
                                 [columns](const column_update& u) {
                                     return u.column < 0 || u.column >= columns;
                                 }),
                  updates.end());
    return updates;
}

bool ident_v14_dialog::may_replace(const QVector<column_update>& updates) {
    QStringList replaced;
    core_.variables().with([&](const QVector<var_itm>& table) {
        for (const column_update& u : updates) {
            const var_itm& v = table.at(u.column);
            const bool name = u.has_name && !v.name.isEmpty() && v.name != u.name;
            const bool units = u.has_units && !v.units.isEmpty() && v.units != u.units;
            if ((name || units) && !replaced.contains(column_letters(u.column)))
                replaced << column_letters(u.column);
        }
    });
    if (replaced.isEmpty())
        return true;
    QMessageBox box(
        QMessageBox::Question, windowTitle(),
        QStringLiteral("Replace the names of %1?").arg(replaced.join(QStringLiteral(", "))),
        QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("Their names and units become those the sensor gives. "
                                          "Edit > Undo takes them back."));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Replace"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

bool ident_v14_dialog::update_varlist() {
    const QVector<column_update> updates = proposed_updates();
    if (!may_replace(updates))
        return false;
    if (apply_updates) {
        apply_updates(updates);
    } else {
        core_.variables().with([&](QVector<var_itm>& table) {
            for (const column_update& u : qAsConst(updates)) {
                var_itm& v = table[u.column];
                if (u.has_title)
                    v.title = u.title;
                if (u.has_name)
                    v.name = u.name;
                if (u.has_units)
                    v.units = u.units;
            }
        });
    }
    Q_EMIT varlist_updated(index_);
    return true;
}

void ident_v14_dialog::on_pushButton_clicked() {
    if (update_varlist())
        accept();
}

void ident_v14_dialog::put(int row, int column, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // The raw reply gives way first when the table is narrow: whole, it is in the tooltip.
    if (column == response_column)
        item->setToolTip(text);
    tableWidget->setItem(row, column, item);
}

void ident_v14_dialog::set_headers() {
    tableWidget->setColumnCount(6);
    tableWidget->setHorizontalHeaderLabels({QStringLiteral("Cmd"), QStringLiteral("Response"),
                                            QStringLiteral("col"), QStringLiteral("Variable"),
                                            QStringLiteral("Name"), QStringLiteral("Units")});
}

void ident_v14_dialog::set_widths() {
    const double u = qMax(0, tableWidget->viewport()->width() - 6) / 100.0;
    // Each column has its share of the width; a column whose texts need more than its share
    // takes it from the columns that have room to spare, in proportion, so that commands,
    // columns, identifiers, names and units show whole whenever the table is wide enough.
    int share[6], need[6];
    int short_by = 0, spare = 0;
    const QFontMetrics metrics = tableWidget->fontMetrics();
    const QFontMetrics header_metrics = tableWidget->horizontalHeader()->fontMetrics();
    for (int c = 0; c < 6; ++c) {
        share[c] = int(width_hundredths[c] * u);
        const QTableWidgetItem* header = tableWidget->horizontalHeaderItem(c);
        need[c] = header ? header_metrics.horizontalAdvance(header->text()) + 12 : 0;
        for (int r = 0; r < tableWidget->rowCount(); ++r) {
            if (const QTableWidgetItem* item = tableWidget->item(r, c))
                need[c] = qMax(need[c], metrics.horizontalAdvance(item->text()) + 12);
        }
        if (c == cmd_column) // before any command is shown
            need[c] = qMax(need[c], metrics.horizontalAdvance(QStringLiteral("WIM_010!")) + 12);
        // The raw reply gives way first, down to half its share: its parts show whole in the
        // columns after it.
        if (c == response_column)
            need[c] = qMin(need[c], share[c] / 2);
        short_by += qMax(0, need[c] - share[c]);
        spare += qMax(0, share[c] - need[c]);
    }
    const int moved = qMin(short_by, spare);
    for (int c = 0; c < 6; ++c) {
        int w = share[c];
        if (need[c] > share[c])
            w += int(qint64(need[c] - share[c]) * moved / short_by);
        else if (spare > 0) // rounded up, so that the columns never take more than the width
            w -= int((qint64(share[c] - need[c]) * moved + spare - 1) / spare);
        tableWidget->setColumnWidth(c, w);
    }
}

void ident_v14_dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    set_widths();
}

void ident_v14_dialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    set_widths();
}
