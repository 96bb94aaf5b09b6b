#include "manual_command_dialog.h"

#include "sdi12_core.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

manual_command_dialog::manual_command_dialog(sdi12_core& core, QWidget* parent)
    : QDialog(parent)
    , lineEdit(new QLineEdit(this))
    , pushButton(new QPushButton(QStringLiteral("Send"), this))
    , resultText(new QPlainTextEdit(this))
    , buttonBox(new QDialogButtonBox(QDialogButtonBox::Close, this))
    , core_(core) {
    setObjectName(QStringLiteral("ManualCommand"));
    setWindowTitle(QStringLiteral("Manual Commands"));
    setModal(true);
    setFixedSize(377, 271);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    pushButton->setObjectName(QStringLiteral("pushButton"));
    // Return in the command line sends it.
    pushButton->setDefault(true);
    resultText->setObjectName(QStringLiteral("resultText"));
    resultText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Output only: anything typed there would be replaced by the next character the core prints.
    resultText->setReadOnly(true);

    auto* command = new QHBoxLayout;
    command->addWidget(lineEdit);
    command->addWidget(pushButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(command);
    layout->addWidget(resultText);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);

    QMetaObject::connectSlotsByName(this);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void manual_command_dialog::on_pushButton_clicked() {
    if (may_send &&
        !may_send(QStringLiteral("Logging pauses for the command and resumes after its reply.")))
        return;
    core_.do_cmd(lineEdit->text(), 0);
}

void manual_command_dialog::new_text(const QString& text) {
    // The widget holds lines, not line ends: it shows CR LF as one line break and reads back LF.
    // A lone CR would show as a break of its own, and the core echoes the sensor's CR before it
    // ends the line with CR LF, so CRs are dropped here and every reply stays one line.
    QString incoming = text;
    incoming.remove(QLatin1Char('\r'));
    QStringList pieces = (resultText->toPlainText() + incoming).split(QLatin1Char('\n'));
    if (pieces.size() > kept_pieces)
        pieces = pieces.mid(pieces.size() - kept_pieces);
    resultText->setPlainText(pieces.join(QStringLiteral("\r\n")));
    resultText->moveCursor(QTextCursor::End);
    resultText->ensureCursorVisible();
}
