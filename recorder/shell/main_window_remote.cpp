// The main window's side of the dial-out and the import folder: starting their workers, the
// comm mode that switches them, and the GSM dialog.

#include "comms_console.h"
#include "fileio_core.h"
#include "gsm_config_dialog.h"
#include "main_window.h"
#include "remotelogger_core.h"
#include "sdi12_core.h"

namespace {

constexpr int modem_mode = 2;
constexpr int file_remote_mode = 3;

} // namespace

void MainWindow::start_remote_workers() {
    if (core.CommMode.load() == modem_mode) {
        remote->start(QThread::InheritPriority);
        remote->reconfigure(remotelogger_core::all_bits);
    }
    connect(remote.get(), &remotelogger_core::printline, console, &comms_console::newline,
            Qt::QueuedConnection);
    connect(remote.get(), &remotelogger_core::end_of_log, this, &MainWindow::on_values_changed,
            Qt::QueuedConnection);
    // The import thread waits, without work, until the comm mode switches the import on.
    importer->start(QThread::InheritPriority);
    connect(importer.get(), &fileio_core::end_of_log, this, &MainWindow::on_values_changed,
            Qt::QueuedConnection);
    connect(importer.get(), &fileio_core::printline, console, &comms_console::newline,
            Qt::QueuedConnection);
}

void MainWindow::apply_remote_mode(int mode) {
    if (mode == modem_mode) {
        remote->start(QThread::InheritPriority); // nothing when it runs
        remote->reconfigure(remotelogger_core::all_bits);
    } else if (remote->isRunning()) {
        // Another mode may use the same port: no more calls until the modem mode is back.
        remote->go_idle();
    }
    importer->set_import_enabled(mode == file_remote_mode);
}

void MainWindow::open_gsm_dialog() {
    // Outside the modem mode nothing has read the settings yet; OK must not overwrite the
    // stored phone number and record number with the defaults.
    if (!remote->settings_read())
        remote->read_settings();
    gsm_dialog->load_from_remote();
    gsm_dialog->show();
    gsm_dialog->raise();
}
