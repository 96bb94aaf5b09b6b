// A change while logging that the running log can't hold: its header has the columns the run
// started with, so new columns, or columns a device now fills that another filled or none did,
// need a new run to be logged as what they are.

#include "column_letters.h"
#include "main_window.h"
#include "sdi12_core.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// "D, G to I": consecutive columns as ranges, by their letters.
QString column_ranges(const QVector<int>& columns) {
    QStringList ranges;
    for (int i = 0; i < columns.size();) {
        int j = i;
        while (j + 1 < columns.size() && columns.at(j + 1) == columns.at(j) + 1)
            ++j;
        ranges << (i == j ? column_letters(columns.at(i))
                          : QStringLiteral("%1 to %2")
                                .arg(column_letters(columns.at(i)), column_letters(columns.at(j))));
        i = j + 1;
    }
    return ranges.join(QStringLiteral(", "));
}

} // namespace

void MainWindow::ask_for_new_run_later() {
    if (new_run_question_queued_)
        return;
    new_run_question_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        new_run_question_queued_ = false;
        offer_new_run();
    });
}

void MainWindow::offer_new_run() {
    const QVector<int> columns = core.columns_outside_run();
    // "Later" holds for the columns it was given in this run: the question comes back only
    // when another column joins them, not at every edit of the same formula. With no column
    // outside the run there is nothing to ask either.
    if (declined_run_ != core.runs_started())
        new_run_declined_.clear();
    if (std::all_of(columns.begin(), columns.end(),
                    [this](int c) { return new_run_declined_.contains(c); }))
        return;
    const QString which = column_ranges(columns);
    core.console_print(QStringLiteral("Columns %1 changed while logging: the running log does "
                                      "not hold them as they are now")
                           .arg(which));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Orva Recorder"),
                    QStringLiteral("Start a new log run now so the log holds the new columns?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("newRunQuestion"));
    box.setInformativeText(
        QStringLiteral("Columns %1 are shown but not logged as they are now until a new run "
                       "starts. A new run writes a new header into the log file and numbers its "
                       "records from 0.")
            .arg(which));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Now"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Later"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) {
        new_run_declined_ = columns;
        declined_run_ = core.runs_started();
        return;
    }
    core.start_stop_logging(0);
    core.start_stop_logging(1);
}
