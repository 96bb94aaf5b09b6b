// The status line's notices, and the problems that keep the recorder from the bus or from
// logging, shown in red beside it with what to do about them.

#include "comm_modes.h"
#include "main_window.h"
#include "sdi12_core.h"

#include <QLabel>

void MainWindow::show_notice(const QString& text) {
    notice_ = text;
    update_statusbar();
}

// A record written says more about the recorder's state than the last notice.
void MainWindow::on_record_written() {
    notice_.clear();
    update_statusbar();
}

QString MainWindow::link_advice(const QString& problem) const {
#ifndef Q_OS_WIN
    if (problem.endsWith(QLatin1String("permission denied")))
        return QStringLiteral("Add yourself to the dialout group: sudo usermod -aG dialout $USER, "
                              "then log in again");
#endif
    return uses_serial_port(core.CommMode.load())
               ? QStringLiteral("Choose the port in Orva > Configuration")
               : QStringLiteral("Check the address in Orva > Configuration");
}

void MainWindow::on_logging_refused(const QString& why) {
    refusal_ = QStringLiteral("Logging not started: %1. %2").arg(why, link_advice(why));
    update_statusbar();
}

void MainWindow::show_problem() {
    if (!problem_label)
        return;
    if (logging())
        refusal_.clear();
    QString text = refusal_;
    const QString link = core.link_problem();
    if (text.isEmpty() && !link.isEmpty())
        text = link + QStringLiteral(". ") + link_advice(link);
    problem_label->setText(text);
    problem_label->setVisible(!text.isEmpty());
}
