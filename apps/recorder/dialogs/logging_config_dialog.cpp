#include "logging_config_dialog.h"

#include "comm_modes.h"
#include "folders.h"
#include "sdi12_core.h"
#include "serial_devices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

namespace {

constexpr int com_ports = 98;

// A decimal integer, or 0 when the text is not one.
int int_or_zero(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// What a running log depends on: the link it reads (host:port over IP, else the port number)
// and the file, grid and kind of time it writes.
struct logging_settings {
    int comm_mode;
    QString link;
    QString file;
    int interval;
    int utc;

    explicit logging_settings(const sdi12_core& core)
        : comm_mode(core.CommMode.load())
        , link(comm_mode == comm_tcp ? core.port_text() : QString::number(core.PortNo.load()))
        , file(core.log_file_name())
        , interval(core.LogInterval.load())
        , utc(core.RecordUTC.load()) {}

    bool operator==(const logging_settings& o) const {
        return comm_mode == o.comm_mode && link == o.link && file == o.file &&
               interval == o.interval && utc == o.utc;
    }
    // What the records of a run depend on besides the link.
    bool same_log(const logging_settings& o) const {
        return file == o.file && interval == o.interval && utc == o.utc;
    }
};

// The width a line edit needs to show the text whole.
int text_width(const QLineEdit* edit, const char* text) {
    return edit->fontMetrics().horizontalAdvance(QLatin1String(text)) + 16;
}

} // namespace

const QVector<QPair<int, QString>>& logging_config_dialog::intervals() {
    static const QVector<QPair<int, QString>> list = {
        {1, QStringLiteral("1 second")},      {5, QStringLiteral("5 seconds")},
        {10, QStringLiteral("10 Seconds")},   {30, QStringLiteral("30 Seconds")},
        {60, QStringLiteral("60 Seconds")},   {120, QStringLiteral("2 minutes")},
        {300, QStringLiteral("5 minutes")},   {900, QStringLiteral("15 minutes")},
        {1800, QStringLiteral("30 minutes")}, {3600, QStringLiteral("1 hour")}};
    return list;
}

QStringList logging_config_dialog::comm_modes() {
    return {QStringLiteral("SDI-12"),
            QStringLiteral("RS485"),
            QStringLiteral("Modem"),
            QStringLiteral("File Remote"),
            QStringLiteral("RS485 at 9600,n,8,1"),
            QStringLiteral("IP Address")};
}

logging_config_dialog::logging_config_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , core_(core) {
    setObjectName(QStringLiteral("selectComPort"));
    setWindowTitle(QStringLiteral("Logging Configuration"));
    setWindowModality(Qt::ApplicationModal);

    auto* form = new QFormLayout(this);
    // The dialog takes the size its fields need (at least the traditional 302 pixels wide): a
    // fixed 302 cut an IP address and port short, and a fixed height left empty space.
    form->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(302);

    comportEdit = new QLineEdit(this);
    comportEdit->setObjectName(QStringLiteral("comportEdit"));
    comportEdit->setMinimumWidth(text_width(comportEdit, "255.255.255.255:65535"));
    comboBox = new QComboBox(this);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    for (int n = 1; n <= com_ports; ++n)
        comboBox->addItem(QStringLiteral("COM %1").arg(n));
    auto* port_row = new QHBoxLayout;
    port_row->addWidget(comportEdit);
    port_row->addWidget(comboBox);
    form->addRow(QStringLiteral("COM / IP"), port_row);

    // Which COM number is the USB adapter is what a user new to the program can't know: the
    // devices present, by maker, product and serial number, and the link made for them.
    by_id_folder = default_by_id_folder();
    may_open = may_open_device;
    serialDevice_comboBox = new QComboBox(this);
    serialDevice_comboBox->setObjectName(QStringLiteral("serialDevice_comboBox"));
    serialDevice_comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    serialDevice_comboBox->setMinimumContentsLength(24);
    form->addRow(QStringLiteral("Serial device"), serialDevice_comboBox);
    serialDevice_label = new QLabel(this);
    serialDevice_label->setObjectName(QStringLiteral("serialDevice_label"));
    serialDevice_label->setWordWrap(true);
    serialDevice_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serialDevice_label->hide();
    form->addRow(serialDevice_label);

    logginginterval_comboBox = new QComboBox(this);
    logginginterval_comboBox->setObjectName(QStringLiteral("logginginterval_comboBox"));
    for (const auto& interval : intervals())
        logginginterval_comboBox->addItem(interval.second);
    form->addRow(QStringLiteral("Logging Interval"), logginginterval_comboBox);

    filename_lineEdit = new QLineEdit(this);
    filename_lineEdit->setObjectName(QStringLiteral("filename_lineEdit"));
    filename_lineEdit->setMinimumWidth(text_width(filename_lineEdit, "20231231_2359.csv"));
    file_toolButton = new QToolButton(this);
    file_toolButton->setObjectName(QStringLiteral("file_toolButton"));
    file_toolButton->setText(QStringLiteral("New"));
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(filename_lineEdit);
    file_row->addWidget(file_toolButton);
    form->addRow(QStringLiteral("Fie Name"), file_row);

    modeComboBox = new QComboBox(this);
    modeComboBox->setObjectName(QStringLiteral("modeComboBox"));
    modeComboBox->addItems(comm_modes());
    form->addRow(QStringLiteral("Mode"), modeComboBox);

    scanpause_ms = new QLineEdit(QStringLiteral("200"), this);
    scanpause_ms->setObjectName(QStringLiteral("scanpause_ms"));
    form->addRow(QStringLiteral("Scan Pause (ms)"), scanpause_ms);

    resume_checkBox = new QCheckBox(QStringLiteral("Resume logging after a restart"), this);
    resume_checkBox->setObjectName(QStringLiteral("resume_checkBox"));
    resume_checkBox->setToolTip(
        QStringLiteral("When the recorder starts after a crash, a kill or a power cut while it "
                       "was logging, it logs on into the same file. Stopping with F3 or closing "
                       "the window is not followed by a resume."));
    form->addRow(resume_checkBox);
    utc_checkBox = new QCheckBox(QStringLiteral("Record times in UTC"), this);
    utc_checkBox->setObjectName(QStringLiteral("utc_checkBox"));
    utc_checkBox->setToolTip(
        QStringLiteral("Date and time columns, new file names and the chart in UTC, which never "
                       "jumps for summer time. Start a new log file when changing this, so "
                       "that one file holds one kind of time."));
    form->addRow(utc_checkBox);

    // In the platform's order and place, under the fields.
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    form->addRow(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &logging_config_dialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &logging_config_dialog::reject);

    QMetaObject::connectSlotsByName(this);
}

void logging_config_dialog::refresh_serial_devices() {
    const QSignalBlocker quiet(serialDevice_comboBox);
    serialDevice_comboBox->clear();
    serialDevice_comboBox->addItem(QStringLiteral("(as linked now)"));
    const QVector<serial_device> devices = present_serial_devices(by_id_folder);
    for (const serial_device& device : devices) {
        QString text = device.label();
        if (may_open && !may_open(device.path))
            text += QStringLiteral(" - no permission");
        const QString target = device.by_id.isEmpty() ? device.path : device.by_id;
        serialDevice_comboBox->addItem(text, QStringList{target, device.path});
    }
    if (devices.isEmpty())
        serialDevice_comboBox->setItemText(0, QStringLiteral("(no serial device found)"));
    // The COM entries that lead somewhere say where.
    for (int n = 1; n <= comboBox->count(); ++n) {
        QString text = QStringLiteral("COM %1").arg(n);
        const QString target = com_port_link_target(n);
        if (!target.isEmpty()) {
            const QString node = QFileInfo(target).canonicalFilePath();
            QString about = QFileInfo(node.isEmpty() ? target : node).fileName();
            for (const serial_device& device : devices) {
                if (QFileInfo(device.path).canonicalFilePath() == node && !node.isEmpty())
                    about = device.label();
            }
            text += QStringLiteral("  (") + about +
                    (node.isEmpty() ? QStringLiteral(", not present)") : QStringLiteral(")"));
        }
        comboBox->setItemText(n - 1, text);
    }
    serialDevice_label->hide();
}

int logging_config_dialog::chosen_com_port() const {
    const int n = int_or_zero(comportEdit->text());
    return n >= 1 && n <= com_ports ? n : 0;
}

QString logging_config_dialog::picked_target(int index) const {
    return serialDevice_comboBox->itemData(index).toStringList().value(0);
}

QString logging_config_dialog::picked_node(int index) const {
    return serialDevice_comboBox->itemData(index).toStringList().value(1);
}

namespace {

// The number of a device that is a COM port itself (Windows): it needs no link.
int com_number(const QString& node) {
    if (!node.startsWith(QLatin1String("COM")))
        return 0;
    return int_or_zero(node.mid(3));
}

} // namespace

void logging_config_dialog::on_serialDevice_comboBox_currentIndexChanged(int index) {
    const QString node = picked_node(index);
    if (node.isEmpty()) {
        serialDevice_label->hide();
        return;
    }
    const int own = com_number(node);
    if (own >= 1 && own <= com_ports) {
        if (comboBox->currentIndex() != own - 1)
            comboBox->setCurrentIndex(own - 1); // comes back here
        serialDevice_label->hide();
        return;
    }
    QString text;
    if (may_open && !may_open(node)) {
        text = QStringLiteral("<span style=\"color:#b00000\">You may not open %1: %2.</span>")
                   .arg(node.toHtmlEscaped(), dialout_advice().toHtmlEscaped());
    } else {
        const int n = chosen_com_port();
        text = n > 0 ? QStringLiteral("OK links COM %1 to %2.").arg(n).arg(picked_target(index))
                     : QStringLiteral("Choose the COM number it is to have.");
    }
    serialDevice_label->setText(text);
    serialDevice_label->show();
}

void logging_config_dialog::load_from_core() {
    refresh_serial_devices();
    const int port = core_.PortNo.load();
    comportEdit->setText(QString::number(port));
    comboBox->setCurrentIndex(port - 1 < comboBox->count() ? port - 1 : -1);
    // The IP link keeps host:port in the port text; showing the port number (0) instead would
    // make a plain OK throw the address away.
    const QString port_text = core_.port_text();
    if (core_.CommMode.load() == comm_tcp && int_or_zero(port_text) == 0 && !port_text.isEmpty())
        comportEdit->setText(port_text);
    scanpause_ms->setText(QString::number(core_.ScanPause.load()));
    int interval_index = 0;
    for (int i = 0; i < intervals().size(); ++i) {
        if (intervals().at(i).first == core_.LogInterval.load()) {
            interval_index = i;
            break;
        }
    }
    logginginterval_comboBox->setCurrentIndex(interval_index);
    filename_lineEdit->setText(core_.log_file_name());
    modeComboBox->setCurrentIndex(core_.CommMode.load());
    resume_checkBox->setChecked(core_.ResumeLogging.load() != 0);
    utc_checkBox->setChecked(core_.RecordUTC.load() != 0);
}

void logging_config_dialog::on_comboBox_currentIndexChanged(int index) {
    comportEdit->setText(QString::number(index + 1));
    on_serialDevice_comboBox_currentIndexChanged(serialDevice_comboBox->currentIndex());
}

// The new name is only proposed: the core takes it with OK, so Cancel changes nothing and a
// running log does not move to a file without a header.
void logging_config_dialog::on_file_toolButton_clicked() {
    filename_lineEdit->setText(core_.dated_log_file_name(filename_lineEdit->text()));
}

void logging_config_dialog::accept() {
    // A name that is not a plain file name in LOG is refused before anything is taken: the
    // dialog stays open on the name, and the core keeps its old one.
    const QString bad_name = log_file_name_problem(filename_lineEdit->text());
    if (!bad_name.isEmpty()) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, windowTitle(), bad_name, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("fileNameRefused"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        filename_lineEdit->setFocus();
        filename_lineEdit->selectAll();
        return;
    }
    // The chosen device gets the chosen COM number before anything else is taken: when the
    // link can't be made, the dialog stays open and nothing has changed.
    const QString target = picked_target(serialDevice_comboBox->currentIndex());
    if (!target.isEmpty() && com_number(target) == 0) {
        const int n = chosen_com_port();
        const QString problem =
            n > 0 ? link_com_port(n, target) : QStringLiteral("no COM number is chosen for it");
        if (!problem.isEmpty()) {
            QMessageBox::warning(
                this, windowTitle(),
                QStringLiteral("The serial device can't be linked: %1.").arg(problem));
            return;
        }
    }
    const logging_settings before(core_);
    core_.set_port_text(comportEdit->text());
    core_.PortNo = int_or_zero(comportEdit->text());
    core_.set_log_file_name(filename_lineEdit->text()); // cut to 255 bytes at a character boundary
    const int interval = logginginterval_comboBox->currentIndex();
    core_.LogInterval =
        interval >= 0 && interval < intervals().size() ? intervals().at(interval).first : 0;
    core_.ScanPause = int_or_zero(scanpause_ms->text());
    core_.CommMode = modeComboBox->currentIndex();
    core_.ResumeLogging = resume_checkBox->isChecked() ? 1 : 0;
    core_.RecordUTC = utc_checkBox->isChecked() ? 1 : 0;
    core_.write_core_config();
    // A log keeps running unless it depends on what changed. Another port or address of a bus
    // pauses it for the new link, and it goes on in the same file. Another file, interval or
    // time base stops it and starts it again with the new settings (a new header, records
    // counted from 0). The modem and file modes give the core no bus of its own: there logging
    // stays stopped.
    const logging_settings after(core_);
    if (core_.mode.load() == sdi12_core::mode_logging && after.same_log(before) &&
        has_bus(after.comm_mode)) {
        if (!(after == before))
            core_.switch_link();
    } else if (core_.mode.load() == sdi12_core::mode_logging && !(after == before)) {
        core_.start_stop_logging(0);
        const int mode = core_.CommMode.load();
        if (mode != 2 && mode != 3)
            core_.start_stop_logging(1);
    }
    QDialog::accept();
}
