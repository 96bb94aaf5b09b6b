// What the user changed and has not saved, Orva > Save, and the questions asked before closing
// or before something stops a running log.

#include "folders.h"
#include "main_window.h"
#include "sdi12_core.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

const QString box_title = QStringLiteral("Orva Recorder");

} // namespace

// Description file and first column of every device: what config.xml keeps of a binding.
QVector<QPair<QString, int>> MainWindow::bindings() const {
    return core.devices.with([](const sdi12_core::device_model& d) {
        QVector<QPair<QString, int>> list;
        for (const idev& dev : d.list)
            list.append({dev.cfg_file, dev.start_col});
        return list;
    });
}

void MainWindow::remember_saved_bindings() {
    saved_bindings_ = bindings();
    update_modified();
}

int MainWindow::unsaved() const {
    if (init_stage <= 8) // nothing read yet, so nothing to lose
        return 0;
    return unsaved_ | (bindings() != saved_bindings_ ? unsaved_config : 0);
}

void MainWindow::update_modified() {
    setWindowModified(unsaved() != 0);
}

void MainWindow::mark_unsaved(int parts) {
    unsaved_ |= parts;
    update_modified();
}

void MainWindow::remember_saved_varlist() {
    saved_varlist_ = core.variables().copy();
    typed_names_.clear();
}

bool MainWindow::save_varlist() {
    const QVector<var_itm> table = core.variables().copy();
    if (vars.save(table, [this](const QString& line) { core.console_print(line); }) != 0) {
        mark_unsaved(unsaved_varlist);
        return false;
    }
    saved_varlist_ = table;
    typed_names_.clear();
    unsaved_ &= ~unsaved_varlist;
    update_modified();
    return true;
}

bool MainWindow::save_typed_names() {
    // With nothing else unsaved the table is what the file should hold.
    if (!(unsaved_ & unsaved_varlist))
        return save_varlist();
    QVector<var_itm> file = saved_varlist_;
    core.variables().with([&](const QVector<var_itm>& table) {
        for (int column : qAsConst(typed_names_)) {
            if (column < 0 || column >= table.size() || column >= file.size())
                continue;
            file[column].name = table.at(column).name;
            file[column].units = table.at(column).units;
        }
    });
    if (vars.save(file, [this](const QString& line) { core.console_print(line); }) != 0)
        return false; // the names stay typed: the next write or Save takes them
    saved_varlist_ = file;
    typed_names_.clear();
    return true;
}

bool MainWindow::save_all() {
    QStringList failed;
    if (core.write_core_config() == 0)
        remember_saved_bindings();
    else
        failed << folder_path(QStringLiteral("config.xml"), config_folder);
    if (!save_varlist())
        failed << vars.path;
    if (failed.isEmpty())
        return true;
    // Saying nothing here would let the user believe the work is kept.
    QMessageBox::warning(this, box_title,
                         QStringLiteral("Could not write %1.\nThe changes are still unsaved.")
                             .arg(failed.join(QStringLiteral(" and "))));
    return false;
}

// Paused for a request of the user, logging is still on: it goes on after the request.
bool MainWindow::logging() const {
    return core.mode.load() == sdi12_core::mode_logging || !core.logging_paused_for().isEmpty();
}

bool MainWindow::may_stop_logging(const QString& why) {
    if (!logging())
        return true;
    QMessageBox box(QMessageBox::Question, box_title, QStringLiteral("Logging is running."),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setInformativeText(why + QStringLiteral(" Stop logging?"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Stop Logging"));
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

bool MainWindow::may_pause_logging(const QString& why) {
    if (!logging())
        return true;
    QMessageBox box(QMessageBox::Question, box_title, QStringLiteral("Logging is running."),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    box.setInformativeText(why);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Pause Logging"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// Every question first, so that Cancel at the last one leaves logging and the edits as they were.
bool MainWindow::may_close() {
    if (!may_stop_logging(QStringLiteral("Closing the recorder stops logging.")))
        return false;
    const int parts = unsaved();
    if (parts == 0)
        return true;
    QStringList what;
    if (parts & unsaved_varlist)
        what << QStringLiteral("formulas or alarm levels");
    if (parts & unsaved_config)
        what << QStringLiteral("device bindings");
    QMessageBox box(
        QMessageBox::Warning, box_title,
        QStringLiteral("There are unsaved changes (%1).").arg(what.join(QStringLiteral(", "))),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(QStringLiteral("Save them before closing?"));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return save_all();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::close_without_asking() {
    close_unasked_ = true;
    close();
}
