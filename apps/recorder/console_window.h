#pragma once

#include <QMainWindow>
#include <QString>

class QAction;
class QPlainTextEdit;
class core_clock;

// "Terminal Data": everything the core and the other workers print. The screen is updated at
// most every 250 ms and console.txt written at most every 2 s, so a burst of single received
// characters floods neither the display nor the disk. "Clear" empties the screen and "Pause"
// holds the screen still for reading; neither touches console.txt.
class console_window : public QMainWindow {
    Q_OBJECT
public:
    explicit console_window(core_clock& clock, QWidget* parent = nullptr);

    QPlainTextEdit* textEdit = nullptr;
    QAction* actionClear = nullptr;
    QAction* actionPause = nullptr; // checkable: checked while the screen is held

    // How often the screen and the file were actually written (for the status of the batching).
    int screen_flushes = 0;
    int file_flushes = 0;

    // Text kept for the file while console.txt cannot be written; bounded so memory cannot grow
    // without limit (the oldest text goes first).
    static constexpr int max_file_backlog = 1 << 20;
    // Text held for the screen while paused: about the 1000 lines the screen keeps anyway.
    static constexpr int max_paused_text = 1 << 16;

    // console.txt is started afresh, the old one kept as console.1.txt (replacing an older
    // one), before a write would take it past this size: a babbling device at 1 s would
    // otherwise fill the disk the log lives on. 10 MB hold days of normal traffic.
    qint64 max_file_bytes = qint64(10) << 20;

public Q_SLOTS:
    void newline(const QString& text);
    void clear_screen();
    void set_paused(bool paused);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void write_file(const QString& text);
    bool append_to_file(const QByteArray& bytes);
    void roll_over(const QString& path, qint64 adding);

    core_clock& clock_;
    QString screen_buffer_;
    qint64 screen_deadline_ = 0; // ms since 1970
    QString file_buffer_;
    qint64 file_deadline_ = 0;
    bool file_failing_ = false; // a failure was shown and the file has not been written since
};
