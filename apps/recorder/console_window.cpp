#include "console_window.h"

#include "core_clock.h"
#include "folders.h"
#include "log_appender.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimerEvent>
#include <QToolBar>

namespace {

constexpr qint64 screen_period_ms = 250;
constexpr qint64 file_period_ms = 2000;
constexpr qint64 clock_set_back_ms = 10000;
constexpr int max_lines = 1000;

} // namespace

console_window::console_window(core_clock& clock, QWidget* parent)
    : QMainWindow(parent)
    , clock_(clock) {
    setObjectName(QStringLiteral("comms_console"));
    setWindowTitle(QStringLiteral("Terminal Data"));
    resize(640, 400);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    textEdit = new QPlainTextEdit(central);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    textEdit->setFont(QFont(QStringLiteral("Monospace")));
    layout->addWidget(textEdit);
    setCentralWidget(central);
    setMenuBar(new QMenuBar(this));
    setStatusBar(new QStatusBar(this));
    auto* tools = addToolBar(QStringLiteral("Console"));
    tools->setObjectName(QStringLiteral("consoleToolBar"));
    tools->setMovable(false);
    actionClear = tools->addAction(QStringLiteral("Clear"), this, &console_window::clear_screen);
    actionClear->setObjectName(QStringLiteral("actionClear"));
    actionPause = tools->addAction(QStringLiteral("Pause"));
    actionPause->setObjectName(QStringLiteral("actionPause"));
    actionPause->setCheckable(true);
    connect(actionPause, &QAction::toggled, this, &console_window::set_paused);
    file_deadline_ = clock_.utc_ms();
}

void console_window::timerEvent(QTimerEvent* event) {
    Q_UNUSED(event)
    newline(QString());
}

void console_window::newline(const QString& text) {
    QScrollBar* bar = textEdit->verticalScrollBar();
    // A view with nothing to scroll yet counts as at the bottom; otherwise a console that starts
    // empty would never begin to follow its text.
    const bool at_bottom = bar->maximum() <= 1 || bar->value() >= bar->maximum() - 1;

    screen_buffer_ += text;
    const bool paused = actionPause->isChecked();
    if (paused && screen_buffer_.size() > max_paused_text)
        screen_buffer_ = screen_buffer_.right(max_paused_text);
    const qint64 now = clock_.utc_ms();
    if (screen_deadline_ < now && !paused) {
        screen_deadline_ = now + screen_period_ms;
        if (!screen_buffer_.isEmpty()) {
            // The screen breaks lines at LF alone: the core echoes the sensor's CR and then ends
            // the line with CR LF, and every CR would show as a blank line of its own.
            screen_buffer_.remove(QLatin1Char('\r'));
            QTextCursor end(textEdit->document());
            end.movePosition(QTextCursor::End);
            end.insertText(screen_buffer_);
            screen_buffer_.clear();
            ++screen_flushes;
            if (textEdit->document()->blockCount() > max_lines) {
                const QString all = textEdit->toPlainText();
                textEdit->setPlainText(all.right(all.size() * 3 / 4));
            }
        }
        if (at_bottom)
            bar->setValue(bar->maximum());
    }
    if (screen_deadline_ > now + clock_set_back_ms)
        screen_deadline_ = now + file_period_ms;
    write_file(text);
}

void console_window::clear_screen() {
    textEdit->clear();
    screen_buffer_.clear();
}

void console_window::set_paused(bool paused) {
    if (actionPause->isChecked() != paused)
        actionPause->setChecked(paused); // comes back here through toggled
    else if (paused)
        statusBar()->showMessage(
            QStringLiteral("Paused: the file gets everything, the screen waits"));
    else {
        statusBar()->clearMessage();
        screen_deadline_ = 0; // what was held shows at once
        newline(QString());
    }
}

void console_window::write_file(const QString& text) {
    file_buffer_ += text;
    if (file_buffer_.size() > max_file_backlog)
        file_buffer_ = file_buffer_.right(max_file_backlog);
    const qint64 now = clock_.utc_ms();
    if (file_deadline_ < now) {
        file_deadline_ = now + file_period_ms;
        // When the file cannot be written the text stays buffered for the next attempt.
        if (!file_buffer_.isEmpty() && append_to_file(file_buffer_.toUtf8())) {
            file_buffer_.clear();
            ++file_flushes;
        }
    }
    if (file_deadline_ > now + clock_set_back_ms)
        file_deadline_ = now + file_period_ms;
}

// Whole or not at all, like a log record, so a full disk never leaves a cut line. A failure is
// shown on the screen once (the file is what failed); the screen goes on regardless.
bool console_window::append_to_file(const QByteArray& bytes) {
    const QString path = folder_path(QStringLiteral("console.txt"), log_folder);
    QString reason = outside_tree_problem(path);
    if (reason.isEmpty()) {
        roll_over(path, bytes.size());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            reason = file.errorString();
        else if (!append_whole(file, bytes, &reason))
            reason = reason.isEmpty() ? QStringLiteral("write failed") : reason;
    }
    if (reason.isEmpty()) {
        if (file_failing_)
            screen_buffer_ += QStringLiteral("Console file written again: %1\r\n").arg(path);
        file_failing_ = false;
        return true;
    }
    if (!file_failing_)
        screen_buffer_ += QStringLiteral("Console file error: %1: %2; the newest text is kept "
                                         "for it and written when the file can be written "
                                         "again\r\n")
                              .arg(path, reason);
    file_failing_ = true;
    return false;
}

void console_window::roll_over(const QString& path, qint64 adding) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0 || info.size() + adding <= max_file_bytes)
        return;
    const QString older = folder_path(QStringLiteral("console.1.txt"), log_folder);
    // The older copy is removed, not written to: a link planted there goes, its target stays.
    QFile::remove(older);
    QFile::rename(path, older);
}
