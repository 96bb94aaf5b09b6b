/*
 * Edits the MQTT forwarding settings held in one file. load() reads the file into the fields and
 * remembers its path. settings() collects the fields into a forward_settings, trimming the host,
 * CA file, prefix and station. accept() checks those settings only when forwarding is on, writes
 * them to the remembered path, and closes only when both steps succeed, otherwise showing the
 * problem in red. update_enabled_fields() disables every field while forwarding is off, and the CA
 * fields whenever TLS is off.
 */
#include "forwarding_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A first station name from the computer's name, in the characters a station name may hold.
QString suggested_station() {
    // A character that station_name_problem refuses on its own becomes '-'. The whole name is then
    // checked again, and "station-1" is used if it still has a problem.
    QString name;
    for (const QChar c : QHostInfo::localHostName())
        name += station_name_problem(QString(c)).isEmpty() ? c : QLatin1Char('-');
    return station_name_problem(name).isEmpty() ? name : QStringLiteral("station-1");
}

} // namespace

forwarding_dialog::forwarding_dialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ForwardingDialog"));
    setWindowTitle(QStringLiteral("Forwarding"));

    enabledBox = new QCheckBox(QStringLiteral("Forward every record to an MQTT broker"), this);
    enabledBox->setObjectName(QStringLiteral("enabledBox"));
    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("hostEdit"));
    portSpin = new QSpinBox(this);
    portSpin->setObjectName(QStringLiteral("portSpin"));
    // The valid TCP port range; load() clamps the stored port into it as well.
    portSpin->setRange(1, 65535);
    tlsBox = new QCheckBox(QStringLiteral("TLS (encrypted, broker certificate checked)"), this);
    tlsBox->setObjectName(QStringLiteral("tlsBox"));
    caFileEdit = new QLineEdit(this);
    caFileEdit->setObjectName(QStringLiteral("caFileEdit"));
    caBrowseButton = new QPushButton(QStringLiteral("Browse..."), this);
    caBrowseButton->setObjectName(QStringLiteral("caBrowseButton"));
    userEdit = new QLineEdit(this);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    prefixEdit = new QLineEdit(this);
    prefixEdit->setObjectName(QStringLiteral("prefixEdit"));
    stationEdit = new QLineEdit(this);
    stationEdit->setObjectName(QStringLiteral("stationEdit"));
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    problemLabel->setWordWrap(true);
    problemLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* ca_row = new QHBoxLayout();
    ca_row->addWidget(caFileEdit);
    ca_row->addWidget(caBrowseButton);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Broker host"), hostEdit);
    form->addRow(QStringLiteral("Port"), portSpin);
    form->addRow(QString(), tlsBox);
    form->addRow(QStringLiteral("CA file"), ca_row);
    form->addRow(QStringLiteral("User name"), userEdit);
    form->addRow(QStringLiteral("Password"), passwordEdit);
    form->addRow(QStringLiteral("Topic prefix"), prefixEdit);
    form->addRow(QStringLiteral("Station name"), stationEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(enabledBox);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &forwarding_dialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The bool is ignored, because update_enabled_fields() reads the box itself.
    connect(enabledBox, &QCheckBox::toggled, this, [this] { update_enabled_fields(); });
    connect(tlsBox, &QCheckBox::toggled, this, [this](bool on) {
        update_enabled_fields();
        // 8883 is the usual port of MQTT over TLS, 1883 of plain MQTT.
        if (on && portSpin->value() == 1883)
            portSpin->setValue(8883);
        else if (!on && portSpin->value() == 8883)
            portSpin->setValue(1883);
    });
    connect(caBrowseButton, &QPushButton::clicked, this, [this] {
        // The file dialog starts from the current CA path.
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Certificate authority"), caFileEdit->text(),
            QStringLiteral("Certificates (*.crt *.pem *.cer);;All files (*)"));
        // Cancelling returns an empty name, which leaves the field unchanged.
        if (!file.isEmpty())
            caFileEdit->setText(file);
    });
}

void forwarding_dialog::load(const QString& path) {
    // Remembered for accept(), which writes back to the same file.
    path_ = path;
    const forward_settings s = read_forward_settings(path);
    enabledBox->setChecked(s.enabled);
    hostEdit->setText(s.host);
    // TLS is set before the port because its toggled handler may swap 1883 and 8883. Setting the
    // port afterwards restores the file's value; in the other order, a stored TLS port of 1883
    // would turn into 8883.
    tlsBox->setChecked(s.tls);
    // For example, 0 becomes 1 and 70000 becomes 65535.
    portSpin->setValue(qBound(1, s.port, 65535));
    caFileEdit->setText(s.ca_file);
    userEdit->setText(s.user);
    passwordEdit->setText(s.password);
    prefixEdit->setText(s.prefix);
    // An empty stored station is replaced by a suggestion built from the computer's name.
    stationEdit->setText(s.station.isEmpty() ? suggested_station() : s.station);
    problemLabel->clear();
    // setChecked emits toggled only when the state changes, so the fields are updated explicitly
    // here.
    update_enabled_fields();
}

forward_settings forwarding_dialog::settings() const {
    forward_settings s;
    s.enabled = enabledBox->isChecked();
    // The user name and password are taken as typed, spaces included.
    s.host = hostEdit->text().trimmed();
    s.port = portSpin->value();
    s.tls = tlsBox->isChecked();
    s.ca_file = caFileEdit->text().trimmed();
    s.user = userEdit->text();
    s.password = passwordEdit->text();
    s.prefix = prefixEdit->text().trimmed();
    s.station = stationEdit->text().trimmed();
    return s;
}

void forwarding_dialog::accept() {
    const forward_settings s = settings();
    // With forwarding off, no checks run, so incomplete settings are still saved.
    const QString problem = s.enabled ? forward_settings_problem(s) : QString();
    if (!problem.isEmpty()) {
        problemLabel->setText(problem);
        return;
    }
    // A nonzero result counts as failure, and the dialog stays open with the path shown.
    if (write_forward_settings(path_, s) != 0) {
        problemLabel->setText(QStringLiteral("%1 can not be written.").arg(path_));
        return;
    }
    problemLabel->clear();
    QDialog::accept();
}

void forwarding_dialog::update_enabled_fields() {
    const bool on = enabledBox->isChecked();
    // The casts give the initializer list a single element type, QWidget*.
    for (QWidget* w : {static_cast<QWidget*>(hostEdit), static_cast<QWidget*>(portSpin),
                       static_cast<QWidget*>(tlsBox), static_cast<QWidget*>(userEdit),
                       static_cast<QWidget*>(passwordEdit), static_cast<QWidget*>(prefixEdit),
                       static_cast<QWidget*>(stationEdit)})
        w->setEnabled(on);
    // The CA file matters only with TLS, so its field and button need both boxes checked.
    caFileEdit->setEnabled(on && tlsBox->isChecked());
    caBrowseButton->setEnabled(on && tlsBox->isChecked());
}
