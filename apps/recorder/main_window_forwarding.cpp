// Forwarding every record to an MQTT broker: the Orva > Forwarding dialog, the forwarder that
// the core tells about each record it writes, and the forwarding part of the status line.

#include "console_window.h"
#include "core_forwarding.h"
#include "forwarding_dialog.h"
#include "main_window.h"
#include "main_window_form.h"
#include "mqtt_forwarder.h"
#include "sdi12_core.h"

#include <QLabel>
#include <QStatusBar>

void MainWindow::create_forwarding() {
    forwarder = new mqtt_forwarder(outbox_limits{}, default_clock(), this);
    forward_dialog = new forwarding_dialog(this);
    forward_label = new QLabel();
    forward_label->setObjectName(QStringLiteral("forward_label"));
    connect(forward_dialog, &QDialog::accepted, forwarder, &mqtt_forwarder::reload_settings);
}

void MainWindow::init_forwarding() {
    connect(forwarder, &mqtt_forwarder::printline, console, &console_window::newline,
            Qt::QueuedConnection);
    connect(forwarder, &mqtt_forwarder::status_changed, this, &MainWindow::update_forward_status,
            Qt::QueuedConnection);
    start_forwarding(core, *forwarder);
    ui.statusBar->addPermanentWidget(forward_label);
    update_forward_status();
}

void MainWindow::stop_forwarding() {
    ::stop_forwarding(core, *forwarder);
}

void MainWindow::update_forward_status() {
    const QString text = forwarder->status_text();
    forward_label->setText(text);
    forward_label->setVisible(!text.isEmpty());
}

void MainWindow::open_forwarding() {
    forward_dialog->load(forward_settings_path());
    forward_dialog->show();
    forward_dialog->raise();
}
