/*
 * Runs the main window's start-up and shut-down. The constructor shows a splash and starts a 100
 * ms timer whose ticks drive main_tick. The first tick does the deferred set-up of the window and
 * the core's thread, and later ticks fade the splash. Closing or destroying the window stops the
 * core and waits for its thread.
 */
#include "main_window.h"

#include "sdi12_core.h"
#include "varlist.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTimerEvent>

MainWindow* main_window_pointer = nullptr;

// The resources live in a static library, so the linker needs to be told to keep them.
static void init_recorder_resources() {
    Q_INIT_RESOURCE(recorder);
}

QString version_text() {
    return QStringLiteral("Orva Recorder %1 - free software for SDI-12 field sensors")
        .arg(QStringLiteral(ORVA_VERSION));
}

MainWindow::MainWindow(sdi12_core& core_, QWidget* parent)
    : QMainWindow(parent)
    , core(core_) {
    init_recorder_resources();
    setObjectName(QStringLiteral("MainWindow"));
    status_label = new QLabel(version_text());

    main_window_pointer = this;
    tick_count = 0;
    active_flag = 1;

    splash_ = new QSplashScreen(QPixmap(QStringLiteral(":/new/bitmaps/splash-2024-v2.png")));
    splash_->setParent(this, splash_->windowFlags()); // owned by the window, still its own window
    splash_->show();

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920x1080 screen this moves the window to 760,390.
    move(screen.width() / 2 - 200, screen.height() / 2 - 150);

    tick_timer_ = startTimer(100, Qt::CoarseTimer);
}

MainWindow::~MainWindow() {
    // Normally stopped by the close event; a window destroyed without closing must not leave
    // workers running on its data.
    stop_workers();
    // Cleared only if it still names this window, so the pointer to a later window is kept.
    if (main_window_pointer == this)
        main_window_pointer = nullptr;
}

void MainWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() == tick_timer_)
        main_tick();
    else
        QMainWindow::timerEvent(event);
}

void MainWindow::main_tick() {
    ++tick_count;
    if (tick_count == 1)
        deferred_init();
    refit_tables();
    // Opacity drops by a tenth per tick, from 0.9 at tick 21 to 0 at tick 30, when the splash is
    // finished against this window.
    if (tick_count >= 21 && tick_count <= 30 && splash_) {
        splash_->setWindowOpacity((30 - tick_count) / 10.0);
        if (tick_count == 30)
            splash_->finish(this);
    }
}

void MainWindow::deferred_init() {
    init_stage = 0;
    resize(899, 374);
    setMinimumSize(100, 100);
    setWindowTitle(QStringLiteral("Orva Recorder"));
    statusBar()->addWidget(status_label);
    tables_ready = 1;

    core.reset_varlist(default_column_count);
    core.read_core_config();
    core.start(QThread::InheritPriority);
    core.open_link(0);
    init_commode();
    core.build_log_program();

    // Queued, so the status label is updated from this window's event loop whatever thread emits.
    connect(&core, &sdi12_core::end_of_log, this, &MainWindow::update_statusbar,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::mode_changed, this, &MainWindow::update_statusbar,
            Qt::QueuedConnection);
    // init_stage moves from 0 to 9 only after every step above has returned.
    init_stage = 9;
}

void MainWindow::init_commode() {
    if (active_flag == 0)
        return;
}

void MainWindow::update_statusbar() {
    status_label->setText(core.status_text(20));
}

void MainWindow::refit_tables() {
    if (!tables_ready)
        return;
}

void MainWindow::stop_workers() {
    // The stop is requested first, then wait() blocks until the core's thread has finished.
    core.request_stop();
    core.wait();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Cleared first, so init_commode does nothing once closing has begun.
    active_flag = 0;
    stop_workers();
    event->accept();
}
