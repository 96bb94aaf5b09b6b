// Scanning the bus from the main window (progress in the status line, the result at the end)
// and Auto Assign, which packs the bound devices into consecutive columns.

#include "column_letters.h"
#include "main_window.h"
#include "sdi12_core.h"
#include "status_texts.h"
#include "variable_table.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QUndoStack>

void MainWindow::scan() {
    core.open_link();
    setup_device_table(0);
    setup_device_table(1);
    scan_ticket_ = core.scans_started() + 1;
    core.start_scan();
    update_device_guide();
    update_statusbar();
}

bool MainWindow::show_scan_progress() {
    if (scan_ticket_ == 0)
        return false;
    const bool started = core.scans_started() >= scan_ticket_;
    if (started && core.mode.load() != sdi12_core::mode_scan) {
        scan_ticket_ = 0; // another request took the bus before the scan ended
        return false;
    }
    const int polling = started ? qMin(core.scan_position() + 1, device_count) : 1;
    status_label->setText(QStringLiteral("Scanning %1/%2...      %3")
                              .arg(polling)
                              .arg(device_count)
                              .arg(status_text(core, status_kind::status_line)));
    return true;
}

void MainWindow::on_scan_finished(int found, int dropped) {
    scan_ticket_ = 0;
    on_devlist_changed();
    if (dropped > 0) {
        // The core has taken the dropped devices out of the logging program and their titles
        // out of the columns.
        setup_column_table(0);
        setup_formula_table(0);
    }
    update_modified();
    QString text = found == 1 ? QStringLiteral("Scan finished: 1 device found")
                              : QStringLiteral("Scan finished: %1 devices found").arg(found);
    if (dropped == 1)
        text += QStringLiteral(", 1 binding dropped (see the console)");
    else if (dropped > 1)
        text += QStringLiteral(", %1 bindings dropped (see the console)").arg(dropped);
    update_device_guide();
    show_notice(text);
}

// The link could not be opened: the devices were not asked, so the list and every binding stay
// as they were (the list is filled again from the device records).
void MainWindow::on_scan_refused(const QString& why) {
    Q_UNUSED(why) // the problem label says why, with what to do
    scan_ticket_ = 0;
    on_devlist_changed();
    update_device_guide();
    show_notice(QStringLiteral("Scan not started"));
}

namespace {

struct placement {
    int slot;
    int old_start;
    int new_start;
    int cells;
    bool bound;
};

void add_range(QSet<int>& set, int start, int cells) {
    for (int c = start; c < start + cells; ++c)
        set.insert(c);
}

} // namespace

// Devices whose identification is longer than one character get consecutive columns from D on,
// in slot order. Names and units go with the columns, not the devices: those of columns that a
// bound device leaves or enters are cleared, after the user agreed; those of devices that stay
// where they are, and of columns no device moves through (formula columns), are kept.
void MainWindow::auto_assign() {
    QVector<placement> plan;
    int next = 3;
    core.devices.with([&](const sdi12_core::device_model& d) {
        for (int i = 0; i < d.list.size(); ++i) {
            const idev& dev = d.list.at(i);
            if (dev.ident.size() <= 1)
                continue;
            plan.append({i, dev.start_col, next, dev.cells, !dev.cfg_file.isEmpty()});
            next += dev.cells;
        }
    });

    QSet<int> kept, moved;
    for (const placement& p : qAsConst(plan)) {
        if (!p.bound)
            continue;
        if (p.new_start == p.old_start) {
            add_range(kept, p.old_start, p.cells);
        } else {
            add_range(moved, p.old_start, p.cells);
            add_range(moved, p.new_start, p.cells);
        }
    }
    moved -= kept;

    QStringList losing;
    core.variables().with([&](const QVector<var_itm>& table) {
        for (int c = 3; c < table.size(); ++c) {
            if (moved.contains(c) && (!table[c].name.isEmpty() || !table[c].units.isEmpty()))
                losing << column_letters(c);
        }
    });
    if (!losing.isEmpty()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Auto Assign"),
                        QStringLiteral("Auto Assign moves devices to other columns."),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setInformativeText(
            QStringLiteral("The names and units of the columns %1 will be cleared. Go on?")
                .arg(losing.join(QStringLiteral(", "))));
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Auto Assign"));
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes)
            return;
    }

    core.variables().with([&](QVector<var_itm>& table) {
        for (int c = 3; c < table.size(); ++c) {
            if (!moved.contains(c))
                continue;
            table[c].title.clear();
            table[c].name.clear();
            table[c].units.clear();
        }
    });
    // Undoing an earlier edit now would write into columns that mean something else.
    undo_stack->clear();
    setup_column_table(0);
    setup_formula_table(0);
    for (const placement& p : qAsConst(plan)) {
        core.devices.with(
            [&](sdi12_core::device_model& d) { d.list[p.slot].start_col = p.new_start; });
        on_assoc_changed(p.slot);
    }
    mark_unsaved(moved.isEmpty() ? 0 : unsaved_varlist);
    offer_new_run();
}
