// The main window's side of the dial-out and the import folder: what their workers print and
// store, and the GSM dialog.

#include "console_window.h"
#include "dialout_settings_dialog.h"
#include "dialout_worker.h"
#include "import_worker.h"
#include "main_window.h"
#include "sdi12_core.h"

// The workers themselves are the station's (shared with the headless recorder); the window
// shows what they print and refreshes its values after each record they store.
void MainWindow::start_remote_workers() {
    connect(remote.get(), &dialout_worker::printline, console, &console_window::newline,
            Qt::QueuedConnection);
    connect(remote.get(), &dialout_worker::end_of_log, this, &MainWindow::on_values_changed,
            Qt::QueuedConnection);
    connect(importer.get(), &import_worker::end_of_log, this, &MainWindow::on_values_changed,
            Qt::QueuedConnection);
    connect(importer.get(), &import_worker::printline, console, &console_window::newline,
            Qt::QueuedConnection);
    startup_.start_workers();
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
