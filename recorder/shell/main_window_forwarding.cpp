// Forwarding every record to an MQTT broker: the Orva > Forwarding dialog, the forwarder that
// the core tells about each record it writes, and the forwarding part of the status line.

#include "comms_console.h"
#include "forwarding_dialog.h"
#include "main_window.h"
#include "main_window_form.h"
#include "mqtt_forwarder.h"
#include "sdi12_core.h"

#include <QLabel>
#include <QStatusBar>

namespace {

// The per-sensor health counts for the status message (retries, time-outs, stray lines, CRC
// failures). The core does not count them per sensor yet: fill this from its accessor once it
// does. Runs on the forwarding thread, so the core's counters must be read thread-safely.
QVector<sensor_health> sensor_health_counts(const sdi12_core& core) {
    Q_UNUSED(core)
    return {};
}

} // namespace

void MainWindow::create_forwarding() {
    forwarder = new mqtt_forwarder(outbox_limits{}, default_clock(), this);
    forwarding_dialog = new ForwardingDialog(this);
    forward_label = new QLabel();
    forward_label->setObjectName(QStringLiteral("forward_label"));
    connect(forwarding_dialog, &QDialog::accepted, forwarder, &mqtt_forwarder::reload_settings);
}

void MainWindow::init_forwarding() {
    connect(forwarder, &mqtt_forwarder::printline, console, &comms_console::newline,
            Qt::QueuedConnection);
    connect(forwarder, &mqtt_forwarder::status_changed, this, &MainWindow::update_forward_status,
            Qt::QueuedConnection);
    forwarder->set_health_source([this] { return sensor_health_counts(core); });
    forwarder->reload_settings();
    forwarder->start();
    core.set_record_listener([f = forwarder](const logged_record& r) { f->add_record(r); });
    ui.statusBar->addPermanentWidget(forward_label);
    update_forward_status();
}

void MainWindow::stop_forwarding() {
    core.set_record_listener(nullptr);
    forwarder->stop();
}

void MainWindow::update_forward_status() {
    const QString text = forwarder->status_text();
    forward_label->setText(text);
    forward_label->setVisible(!text.isEmpty());
}

void MainWindow::on_actionForwarding_triggered() {
    forwarding_dialog->load(forward_settings_path());
    forwarding_dialog->show();
    forwarding_dialog->raise();
}
