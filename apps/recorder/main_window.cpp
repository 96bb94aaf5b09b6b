#include "main_window.h"
#include "device_descriptions.h"

#include "address_change_dialog.h"
#include "column_picker_dialog.h"
#include "comm_modes.h"
#include "console_window.h"
#include "device_setup_dialog.h"
#include "dialout_settings_dialog.h"
#include "dialout_worker.h"
#include "folders.h"
#include "ident_v14_dialog.h"
#include "import_worker.h"
#include "lcd_window.h"
#include "logging_config_dialog.h"
#include "manual_command_dialog.h"
#include "sdi12_core.h"
#include "sensor_settings_dialog.h"
#include "status_texts.h"
#include "variable_table.h"
#include "viewer_launch.h"
#include "xml_files.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimerEvent>
#include <QUrl>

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
    , core(core_)
    , remote(std::make_unique<dialout_worker>(core_.records()))
    , importer(std::make_unique<import_worker>(core_.records())) {
    init_recorder_resources();
    setObjectName(QStringLiteral("MainWindow"));
    console = new console_window(default_clock(), this);
    console->setWindowFlag(Qt::Window); // a window of its own, owned by this one
    comport_dialog = new logging_config_dialog(core, this);
    assoc_dialog = new device_setup_dialog(core, this);
    assoc_dialog->setWindowFlag(Qt::Window); // a window of its own, owned by this one
    connect(assoc_dialog, &device_setup_dialog::dev_changed, this, [this](int device_index) {
        on_assoc_changed(device_index);
        offer_new_run();
    });
    edit_cfg_dialog = new sensor_settings_dialog(core, this);
    ident_dialog = new ident_v14_dialog(core, this);
    // "Update" reaches the tables and the file as a step of the undo stack.
    ident_dialog->apply_updates = [this](const QVector<ident_v14_dialog::column_update>& updates) {
        QVector<column_texts> texts;
        core.variables().with([&](const QVector<var_itm>& table) {
            for (const ident_v14_dialog::column_update& u : updates) {
                const var_itm& v = table.at(u.column);
                texts.append({u.column, u.has_title ? u.title : v.title,
                              u.has_name ? u.name : v.name, u.has_units ? u.units : v.units});
            }
        });
        push_column_texts(QStringLiteral("IDv1.4 Update"), texts);
    };
    manual_dialog = new manual_command_dialog(core, this);
    address_dialog = new address_change_dialog(core, this);
    // A command takes the bus from logging until its reply: both dialogs ask first.
    const auto may_send = [this](const QString& why) { return may_pause_logging(why); };
    manual_dialog->may_send = may_send;
    address_dialog->may_send = may_send;
    gsm_dialog = new dialout_settings_dialog(*remote, this);
    for (lcd_window*& panel : lcd)
        panel = new lcd_window(core, this); // a window of its own, owned by this one
    charts = new viewer_launch(this);
    connect(charts, &viewer_launch::printline, console,
            [this](const QString& text) { console->newline(text + QStringLiteral("\r\n")); });
    status_label = new QLabel(version_text());
    problem_label = new QLabel;
    problem_label->setObjectName(QStringLiteral("problemLabel"));
    QPalette red = problem_label->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    problem_label->setPalette(red);
    problem_label->hide();
    create_forwarding();

    tick_count = 0;
    active_flag = 1;

    splash_ = new QSplashScreen(QPixmap(QStringLiteral(":/new/bitmaps/splash-2024-v2.png")));
    splash_->setParent(this, splash_->windowFlags()); // owned by the window, still its own window
    splash_->show();

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.width() / 2 - 200, screen.height() / 2 - 150);

    tick_timer_ = startTimer(100, Qt::CoarseTimer);
}

MainWindow::~MainWindow() {
    // Normally stopped by the close event; a window destroyed without closing must not leave
    // workers running on its data.
    stop_workers();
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
    if (scan_ticket_)
        show_scan_progress();
    if (tick_count >= 21 && tick_count <= 30 && splash_) {
        splash_->setWindowOpacity((30 - tick_count) / 10.0);
        if (tick_count == 30)
            splash_->finish(this);
    }
}

void MainWindow::deferred_init() {
    init_stage = 0;
    ui.setup(this);
    connect_actions();
    ui.statusBar->addWidget(status_label);
    ui.statusBar->addWidget(problem_label);
    tables_ready = 1;

    setup_device_table(0);
    setup_device_table(1);
    startup_.load_variables();
    setup_column_table(0);
    setup_column_table(1);
    connect(ui.columnTable, &QTableWidget::cellChanged, this, &MainWindow::on_column_edit_changed2);

    connect(&core, &sdi12_core::printline, console, &console_window::newline, Qt::QueuedConnection);
    connect(&core, &sdi12_core::printline, manual_dialog, &manual_command_dialog::new_text,
            Qt::QueuedConnection);
    console->startTimer(250, Qt::CoarseTimer);
    core.console_print(QStringLiteral("Hello World"));
    connect(&core, &sdi12_core::devlist_changed, this, &MainWindow::on_devlist_changed,
            Qt::QueuedConnection);

    startup_.start_core();
    remember_saved_bindings();
    init_forwarding();
    connect(&core, &sdi12_core::end_of_log, this, &MainWindow::on_values_changed,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::cmd_event, this, &MainWindow::on_cmd_event, Qt::QueuedConnection);
    start_remote_workers();
    init_commode();

    startup_.load_sensors();
    on_devlist_changed();
    setup_column_table(0);
    comport_dialog->load_from_core();
    connect(comport_dialog, &QDialog::accepted, this, &MainWindow::init_commode);
    setup_formula_table(0);
    connect(ui.formulaTable, &QTableWidget::cellChanged, this,
            &MainWindow::on_formula_edit_changed);
    setup_alarm_table();
    connect(ui.alarmTable, &QTableWidget::cellChanged, this, &MainWindow::on_alarm_edit_changed);
    connect(this, &MainWindow::config_update, this, &MainWindow::update_varlist);
    connect(this, &MainWindow::end_of_processing, lcd[4], &lcd_window::update_panels);
    connect(this, &MainWindow::config_update, lcd[4], &lcd_window::update_panels);
    for (int i = 0; i < 4; ++i)
        connect(this, &MainWindow::end_of_processing, lcd[i], &lcd_window::update_panels);
    // A pause of logging and its end show at once, not only at the next record.
    for (lcd_window* panel : lcd)
        connect(&core, &sdi12_core::mode_changed, panel, &lcd_window::show_status,
                Qt::QueuedConnection);
    lcd[4]->select_dialog->refresh();

    connect(&core, &sdi12_core::end_of_log, this, &MainWindow::on_record_written,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::mode_changed, this, &MainWindow::update_statusbar,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::link_changed, this, &MainWindow::show_problem,
            Qt::QueuedConnection);
    connect(&core, &sdi12_core::logging_refused, this, &MainWindow::on_logging_refused,
            Qt::QueuedConnection);
    show_problem();
    remember_saved_varlist();
    init_stage = 9;
    startup_.resume_if_due();
}

void MainWindow::init_commode() {
    if (active_flag == 0)
        return;
    startup_.apply_comm_mode();
    const int mode = core.CommMode.load();
    if (ui.device_table)
        ui.device_table->setEnabled(has_bus(mode));
}

// The logging state is always on the line, after any notice.
void MainWindow::update_statusbar() {
    show_problem();
    if (show_scan_progress())
        return;
    const QString state = status_text(core, status_kind::status_line);
    status_label->setText(notice_.isEmpty() ? state : notice_ + QStringLiteral("      ") + state);
}

void MainWindow::on_cmd_event(int code) {
    if (code == 1)
        scan();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    refit_tables();
}

void MainWindow::stop_workers() {
    startup_.stop_workers();
    stop_forwarding();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!close_unasked_ && !may_close()) {
        event->ignore();
        return;
    }
    // Closing the window is the user's stop: logging does not resume at the next start (the
    // stop reaches the worker before it ends, so no further record is written). A close
    // without asking (the session ends, the process is told to stop) is not: logging resumes.
    if (!close_unasked_ && logging())
        core.start_stop_logging(0);
    active_flag = 0;
    lcd[4]->close(); // closing a panel saves its layout
    console->close();
    for (int i = 0; i < 4; ++i)
        lcd[i]->close();
    stop_workers();
    event->accept();
}

// ---------------------------------------------------------------- menu items

// Opening the dialog leaves logging alone: OK restarts it when a changed setting needs that.
void MainWindow::open_logging_config() {
    comport_dialog->load_from_core();
    comport_dialog->show();
    comport_dialog->hide();
    comport_dialog->show(); // brought to the front
}

void MainWindow::scan_for_devices() {
    if (!may_pause_logging(QStringLiteral("Logging pauses for the scan and resumes after it.")))
        return;
    scan();
}

// A start that would log nothing useful is refused with the reason: a log called "none" (the
// name of a new tree), or a link that can't be opened (the core finds that out).
void MainWindow::start_logging() {
    refusal_.clear();
    if (core.log_file_name().trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ||
        core.log_file_name().trimmed().isEmpty()) {
        refusal_ = QStringLiteral("Logging not started: the log file name is \"%1\". Enter a "
                                  "file name in Orva > Configuration")
                       .arg(core.log_file_name());
        core.console_print(refusal_);
        update_statusbar();
        return;
    }
    update_statusbar();
    core.start_logging_on_open_link();
}

void MainWindow::stop_logging() {
    core.start_stop_logging(0);
}

void MainWindow::open_address_change() {
    address_dialog->prepare();
    address_dialog->show();
}

void MainWindow::open_manual_command() {
    manual_dialog->show();
    manual_dialog->raise();
}

void MainWindow::on_assoc_changed(int device_index) {
    load_device_description(core, device_index);
    core.build_log_program();
    setup_column_table(0);
    on_devlist_changed();
    update_modified(); // the binding lives in config.xml
}

void MainWindow::save() {
    save_all();
}

void MainWindow::release_port() {
    core.release_port();
}

void MainWindow::open_lcd(int n) {
    // Panel 5 is the View menu's own panel; it keeps its layout in the file of panel 1.
    const int file = n == 5 ? 1 : n;
    lcd[n - 1]->set_panel_number(n);
    lcd[n - 1]->open_panel(folder_path(QStringLiteral("lcd%1.xml").arg(file), config_folder));
}

void MainWindow::show_console() {
    console->show();
    console->raise();
}

void MainWindow::open_guide() {
    const QString path = folder_path(QStringLiteral("orva-guidev2.pdf"), devices_folder);
    if (!QFileInfo::exists(path)) {
        show_guide_path(path, QStringLiteral("The guide is not there."));
        return;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's opener is started and left alone, so a system without a PDF viewer would
    // say so only on stderr: its exit code tells.
    auto* opener = new QProcess(this);
    connect(opener, &QProcess::errorOccurred, this, [this, opener, path](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        show_guide_path(path, QStringLiteral("There is no program to open it with (xdg-open)."));
    });
    connect(opener, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, opener, path](int code, QProcess::ExitStatus status) {
                opener->deleteLater();
                if (status != QProcess::NormalExit || code != 0)
                    show_guide_path(path,
                                    QStringLiteral("No program to show PDF files was found."));
            });
    opener->start(QStringLiteral("xdg-open"), {path});
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        show_guide_path(path, QStringLiteral("No program to show PDF files was found."));
#endif
}

void MainWindow::show_guide_path(const QString& path, const QString& why) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("ORVA Help"),
                    QStringLiteral("The guide can't be shown here."),
                    QMessageBox::Yes | QMessageBox::Close, this);
    box.setObjectName(QStringLiteral("guideNotShown"));
    box.setInformativeText(QStringLiteral("%1\n\nOpen it with a PDF viewer:\n%2")
                               .arg(why, QDir::toNativeSeparators(path)));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Copy Path"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(path));
}

void MainWindow::show_about() {
    QMessageBox::about(
        this, QStringLiteral("About"),
        version_text() +
            QStringLiteral("\n\nRecords SDI-12 sensors on the bus, through RS485 converters or "
                           "network converters, into dated CSV logs.\n\n"
                           "Data folder: %1")
                .arg(base_folder()));
}

void MainWindow::on_tab_changed(int index) {
    Q_UNUSED(index)
    setup_device_table(1);
    setup_column_table(1);
}

void MainWindow::edit_assoc(int row) {
    assoc_dialog->open_device(row);
    assoc_dialog->show();
    assoc_dialog->raise();
}

// Both dialogs talk to the sensor at once, which pauses logging: ask first.
void MainWindow::on_edit_devopt(int row) {
    if (!may_pause_logging(QStringLiteral(
            "Logging pauses while the sensor's settings are read and resumes after that.")))
        return;
    edit_cfg_dialog->open_device(row);
}

void MainWindow::on_sdi12v14_ident(int row) {
    if (!may_pause_logging(
            QStringLiteral("Logging pauses for the identification and resumes after it.")))
        return;
    ident_dialog->open_device(row);
}
