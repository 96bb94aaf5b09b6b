#pragma once

#include <QMainWindow>

class QLabel;
class QSplashScreen;
class sdi12_core;

// The recorder's home window. It owns every window and dialog of the recorder, builds its
// widgets on the first main tick, and starts and stops the worker threads.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(sdi12_core& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    sdi12_core& core;

    int tick_count = 0;
    int active_flag = 0;
    int tables_ready = 0;
    int init_stage = -1;
    QLabel* status_label = nullptr;

    // One main tick (every 100 ms): the deferred initialisation on the first, column fitting on
    // every one, the splash fading out over ticks 21 to 30.
    void main_tick();
    QSplashScreen* splash() const { return splash_; }

public Q_SLOTS:
    void init_commode();
    void update_statusbar();

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void deferred_init();
    void refit_tables();
    void stop_workers();

    QSplashScreen* splash_ = nullptr;
    int tick_timer_ = 0;
};

// The one main window, null until its constructor runs.
extern MainWindow* main_window_pointer;

// The version text shown in the status line until the first report of the core, and in the
// About box.
QString version_text();
