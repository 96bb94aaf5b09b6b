/*
 * Builds the dial-out settings form in code, giving each control an object name.
 * load_from_remote() copies the worker's settings into the controls, with day_box() mapping day
 * indexes 0..6 to the Monday..Sunday boxes and check_type() setting the schedule buttons from the
 * stored type number. accept() first refuses a phone number that dial_fits rejects, then copies
 * the controls over a copy of the worker's current settings, stores them, writes them and has the
 * worker reschedule. Only then does the dialog close.
 */
#include "dialout_settings_dialog.h"

#include "dialout_worker.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A decimal integer, or 0 when the text is not one.
int int_or_zero(const QString& text) {
    // For example, " 7 " gives 7 because the text is trimmed first, while "COM3" and "" give 0.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Returns the same pointer, so a widget can be created, named and stored in one expression.
template <class Widget> Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

dialout_settings_dialog::dialout_settings_dialog(dialout_worker& remote, QWidget* parent)
    : QDialog(parent)
    , remote_(remote) {
    setObjectName(QStringLiteral("GSMConfigdialog"));
    setWindowTitle(QStringLiteral("Dialog"));
    setWindowModality(Qt::WindowModal);
    resize(466, 382);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    phonenumber_ed = named(new QLineEdit(this), "phonenumber_ed");
    top->addRow(QStringLiteral("Phone Number"), phonenumber_ed);
    layout->addLayout(top);

    // The schedule and the line on the left, the days on the right.
    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* interval = new QGroupBox(QStringLiteral("Connection Interval"), this);
    auto* interval_layout = new QVBoxLayout(interval);
    radioButton_hour =
        named(new QRadioButton(QStringLiteral("Hourly"), interval), "radioButton_hour");
    radioButton_twiday =
        named(new QRadioButton(QStringLiteral("Twice Daily"), interval), "radioButton_twiday");
    radioButton_onceday =
        named(new QRadioButton(QStringLiteral("Once Daily"), interval), "radioButton_onceday");
    for (QRadioButton* button : {radioButton_hour, radioButton_twiday, radioButton_onceday})
        interval_layout->addWidget(button);
    left->addWidget(interval);

    auto* line = new QFormLayout;
    timeEdit_0 = named(new QTimeEdit(this), "timeEdit_0");
    timeEdit_1 = named(new QTimeEdit(this), "timeEdit_1");
    for (QTimeEdit* edit : {timeEdit_0, timeEdit_1})
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    line->addRow(QStringLiteral("Times"), timeEdit_0);
    line->addRow(QString(), timeEdit_1);
    ComPortEd = named(new QLineEdit(this), "ComPortEd");
    line->addRow(QStringLiteral("Serial Port"), ComPortEd);
    ColNoEd = named(new QLineEdit(this), "ColNoEd");
    RetriesSpin = named(new QSpinBox(this), "RetriesSpin");
    // The spin box cannot produce a value above most_retries.
    RetriesSpin->setRange(0, dialout_settings::most_retries);
    RetriesSpin->setToolTip(QStringLiteral("A call that fails is tried again 10 minutes later, "
                                           "at most this often, before the schedule takes over"));
    // Beside the columns, so that the dialog keeps its size.
    auto* columns_row = new QHBoxLayout;
    columns_row->addWidget(ColNoEd);
    columns_row->addWidget(new QLabel(QStringLiteral("Retries"), this));
    columns_row->addWidget(RetriesSpin);
    line->addRow(QStringLiteral("Columns"), columns_row);
    left->addLayout(line);
    left->addStretch();
    middle->addLayout(left);

    auto* days = new QGroupBox(QStringLiteral("Days"), this);
    auto* days_layout = new QVBoxLayout(days);
    checkBox_mon = named(new QCheckBox(QStringLiteral("Monday"), days), "checkBox_mon");
    checkBox_tue = named(new QCheckBox(QStringLiteral("Tuesday"), days), "checkBox_tue");
    checkBox_wed = named(new QCheckBox(QStringLiteral("Wednesday"), days), "checkBox_wed");
    checkBox_thu = named(new QCheckBox(QStringLiteral("Thursday"), days), "checkBox_thu");
    checkBox_fri = named(new QCheckBox(QStringLiteral("Friday"), days), "checkBox_fri");
    checkBox_sat = named(new QCheckBox(QStringLiteral("Saturday"), days), "checkBox_sat");
    checkBox_sun = named(new QCheckBox(QStringLiteral("Sunday"), days), "checkBox_sun");
    // day_box() reads the seven pointers assigned just above, so this loop must come after them.
    for (int day = 0; day < 7; ++day)
        days_layout->addWidget(day_box(day));
    days_layout->addStretch();
    middle->addWidget(days);
    layout->addLayout(middle);

    message_label = named(new QLabel(this), "message_label");
    message_label->setWordWrap(true);
    // Shown only when accept() refuses, and hidden again on load and on success.
    message_label->hide();
    layout->addWidget(message_label);

    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this),
                      "buttonBox");
    layout->addWidget(buttonBox);
    // Routed to the overriding accept() so the phone number check runs before the dialog closes.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &dialout_settings_dialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &dialout_settings_dialog::reject);
}

// There is no bounds check: callers pass 0 (Monday) to 6 (Sunday).
QCheckBox* dialout_settings_dialog::day_box(int day) const {
    QCheckBox* const boxes[7] = {checkBox_mon, checkBox_tue, checkBox_wed, checkBox_thu,
                                 checkBox_fri, checkBox_sat, checkBox_sun};
    return boxes[day];
}

// A type the file holds but the dialog does not know leaves every button clear.
void dialout_settings_dialog::check_type(int type) {
    // Type 1 checks Hourly, 2 checks Twice Daily and 3 checks Once Daily. Any other value, such as
    // 0 or 4, clears all three.
    QRadioButton* const buttons[3] = {radioButton_hour, radioButton_twiday, radioButton_onceday};
    for (int i = 0; i < 3; ++i) {
        // An auto-exclusive button that is checked refuses setChecked(false). Turning exclusivity
        // off for the call lets every button be cleared, and it is switched back on afterwards.
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(type == i + 1);
        buttons[i]->setAutoExclusive(true);
    }
}

void dialout_settings_dialog::load_from_remote() {
    const dialout_settings s = remote_.settings();
    phonenumber_ed->setText(s.dial);
    check_type(s.type);
    for (int day = 0; day < 7; ++day)
        day_box(day)->setChecked(s.days[static_cast<size_t>(day)]);
    timeEdit_0->setTime(s.time0);
    timeEdit_1->setTime(s.time1);
    // Shown as text and read back with int_or_zero, so a non-numeric entry is stored as 0.
    ComPortEd->setText(QString::number(s.comport));
    ColNoEd->setText(QString::number(s.columns));
    RetriesSpin->setValue(s.retries);
    // Clears a refusal left from an earlier opening.
    message_label->hide();
}

void dialout_settings_dialog::accept() {
    const QString dial = phonenumber_ed->text();
    // The number goes to the modem in one command of limited length; a cut number would call
    // somebody else.
    if (!dialout_worker::dial_fits(dial)) {
        message_label->setText(
            QStringLiteral("The phone number is too long: the modem takes %1 characters at most.")
                .arg(dialout_worker::send_buffer_bytes - 8));
        message_label->show();
        phonenumber_ed->setFocus();
        return;
    }
    // Starting from the worker's current settings keeps any values this dialog has no control for.
    dialout_settings s = remote_.settings();
    s.dial = dial;
    for (int day = 0; day < 7; ++day)
        s.days[static_cast<size_t>(day)] = day_box(day)->isChecked();
    s.time0 = timeEdit_0->time();
    s.time1 = timeEdit_1->time();
    // When no button is checked, for example after an unknown type was loaded, s.type keeps its
    // stored value.
    if (radioButton_hour->isChecked())
        s.type = dialout_settings::hourly;
    else if (radioButton_twiday->isChecked())
        s.type = dialout_settings::twice_daily;
    else if (radioButton_onceday->isChecked())
        s.type = dialout_settings::once_daily;
    // Text that is not a number is stored as 0.
    s.comport = int_or_zero(ComPortEd->text());
    s.columns = int_or_zero(ColNoEd->text());
    s.retries = RetriesSpin->value();
    // set_settings() comes before write_settings() and reconfigure(), neither of which takes
    // settings of its own.
    remote_.set_settings(s);
    remote_.write_settings();
    remote_.reconfigure(dialout_worker::reschedule);
    message_label->hide();
    // Reached only after the settings were stored, written and rescheduled.
    QDialog::accept();
}
