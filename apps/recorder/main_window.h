#pragma once

#include "main_window_form.h"
#include "parse_vars_cfg.h"
#include "recorder_startup.h"
#include "sdi12_core.h"

#include <QMainWindow>
#include <QSet>
#include <QString>
#include <memory>

class QLabel;
class QSplashScreen;
class QTableWidget;
class QUndoStack;
class console_window;
class address_change_dialog;
class manual_command_dialog;
class sensor_settings_dialog;
class device_setup_dialog;
class ident_v14_dialog;
class lcd_window;
class viewer_launch;
class logging_config_dialog;
class mqtt_forwarder;
class forwarding_dialog;
class dialout_worker;
class import_worker;
class dialout_settings_dialog;
struct idev;

// The recorder's home window. It owns every window and dialog of the recorder, builds its
// widgets on the first main tick, and starts and stops the worker threads.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(sdi12_core& core, QWidget* parent = nullptr);
    ~MainWindow() override;

    sdi12_core& core;
    // The dial-out and the import folder workers: created with the window, started by its
    // deferred initialisation and the comm mode, stopped before it goes.
    std::unique_ptr<dialout_worker> remote;
    std::unique_ptr<import_worker> importer;

    // Owned windows and dialogs, created with the window.
    console_window* console = nullptr;
    logging_config_dialog* comport_dialog = nullptr;
    device_setup_dialog* assoc_dialog = nullptr;
    sensor_settings_dialog* edit_cfg_dialog = nullptr;
    ident_v14_dialog* ident_dialog = nullptr;
    manual_command_dialog* manual_dialog = nullptr;
    address_change_dialog* address_dialog = nullptr;
    dialout_settings_dialog* gsm_dialog = nullptr;
    forwarding_dialog* forward_dialog = nullptr;
    QLabel* forward_label = nullptr; // link state and outbox length, right in the status bar
    // LCD panels 1 to 4 (View > LCD Panels) and panel 5 (View > LCD); 5 shares lcd1.xml with 1.
    lcd_window* lcd[5] = {};

    main_window_form ui;
    int active_flag = 0;
    int tables_ready = 0;
    int init_stage = -1;
    // The status line: what just happened (a scan's result), then the logging state; beside it,
    // in red, what keeps the recorder from the bus or from logging and what to do about it.
    QLabel* status_label = nullptr;
    QLabel* problem_label = nullptr;
    // Over the empty device list: where to begin.
    QLabel* device_guide = nullptr;

    // One main tick (every 100 ms): the deferred initialisation on the first, column fitting on
    // every one, the splash fading out over ticks 21 to 30.
    void main_tick();
    QSplashScreen* splash() const { return splash_; }

    // Cell setters: a text cell of the Variable List, Formulas and Alarm Levels tables, and a
    // device table cell (a label or one of the row's buttons).
    enum class cell_kind { read_only, editable };
    enum class device_cell { label, setup_button, config_button, ident_button };
    void set_cell(QTableWidget* table, int row, int column, const QString& text, cell_kind kind);
    void set_device_cell(int row, int column, const QString& text, device_cell kind);

    // Table set-up (fill mode 0) and filling, and column fitting (fill mode 1).
    void setup_device_table(int fill_mode);
    void setup_column_table(int fill_mode);
    void setup_formula_table(int fill_mode);
    void setup_alarm_table();
    void fill_column_table();
    void fill_formula_table();
    void fill_alarm_table();
    // The titles and names of the Variable List on the Formulas and Alarm Levels tabs.
    void show_names();
    void refit_tables();

    // Reached by the worker's queued signals; plain members so that connecting by name does not
    // mistake them for form slots.
    void on_devlist_changed();
    void on_values_changed();
    void on_cmd_event(int code);
    void on_column_edit_changed2(int row, int column);
    void on_formula_edit_changed(int row, int column);
    void on_alarm_edit_changed(int row, int column);
    // Shows on a Formulas cell whether its formula can be computed (red, with the reason as its
    // tooltip); returns the reason, empty when there is none.
    QString mark_formula_cell(int row);
    // An alarm level as typed, as it is kept: blanks dropped, a decimal comma read as a point.
    // False when the text is neither empty nor a number.
    static bool read_level(const QString& typed, QString* level);
    // Whether a level typed into the Alarm Levels table may replace the one in its cell; says
    // why not when it may not. `text` becomes the level as it is kept.
    bool take_level(int row, int column, QString& text);
    void on_assoc_changed(int device_index);
    void on_edit_devopt(int row);
    void on_sdi12v14_ident(int row);

    void scan();
    void open_lcd(int n);

    // The clipboard text of the Variable List selection, and the clipboard text split into a
    // grid of rows of cells (the largest row and column index used).
    QString copy_text() const;
    static QVector<QStringList> paste_grid(QString text, int* rows, int* columns);
    // Writes varlist.xml; false (and the list stays unsaved) when it could not be written.
    bool save_varlist();
    // Writes the names and units typed since the last write into varlist.xml as it was last
    // saved, so that formulas and levels still unsaved stay out of the file (Discard must find
    // it as it was); false when it could not be written.
    bool save_typed_names();
    // What varlist.xml holds now, taken after it was read or written whole.
    void remember_saved_varlist();

    // ---- unsaved changes, Save and close (main_window_unsaved.cpp) ----
    // What differs from the files: formulas and levels wait for Save (names and units are saved
    // as they are typed); device bindings and start columns live in config.xml.
    enum unsaved_part { unsaved_varlist = 1, unsaved_config = 2 };
    int unsaved() const;
    void mark_unsaved(int parts);
    // The title's modified mark follows unsaved(); call after bindings may have changed.
    void update_modified();
    // Takes the devices' bindings as they are in config.xml now (read or just written).
    void remember_saved_bindings();
    // Writes config.xml and varlist.xml; when one can't be written, says so and returns false.
    bool save_all();
    // Whether the core is logging, and, when it is, the user's answer to "stop it?" (`why`
    // says what would stop it). Nothing is stopped here.
    bool logging() const;
    bool may_stop_logging(const QString& why);
    // Before a request that takes the bus from logging for a while (the core pauses logging
    // and resumes it after): whether the user agrees; `why` says so. True when not logging.
    bool may_pause_logging(const QString& why);
    // Closes without any question and without saving (termination signals, tools). Running
    // logging is not a stop of the user's: it resumes at the next start.
    void close_without_asking();

    // ---- scan progress and Auto Assign (main_window_scan.cpp) ----
    void on_scan_finished(int found, int dropped);
    void on_scan_refused(const QString& why);
    // Shows "Scanning n/62..." while a scan the window asked for runs; false otherwise.
    bool show_scan_progress();
    // The guide over the device list while no device is known and no scan runs.
    void update_device_guide();

    // ---- the status line's notices and problems (main_window_status.cpp) ----
    // A notice stays before the logging state until the next record or notice.
    void show_notice(const QString& text);
    void on_logging_refused(const QString& why);
    void on_record_written();
    // After bindings changed while logging: when the running log can't hold the columns as
    // they are now, the console names them and the user is asked whether to start a new run.
    void offer_new_run();
    // The same once the current edit step is over: a paste or an undo is one step, and a
    // question in the middle of the undo stack's push would run an event loop inside it.
    void ask_for_new_run_later();
    // What the user does about a link that can't be opened (`problem` says why).
    QString link_advice(const QString& problem) const;
    void show_problem();

    // ---- undo of table edits (main_window_undo.cpp) ----
    struct cell_edit {
        QTableWidget* table;
        int row;
        int column;
        QString before;
        QString after;
    };
    // Carries out the edits as one step the user can undo.
    void push_cell_edits(const QString& what, const QVector<cell_edit>& edits);
    void apply_cell_edits(const QVector<cell_edit>& edits, bool forward);
    // Titles, names and units of whole columns, as IDv1.4 "Update" gives them: one step the user
    // can undo; the names and units are saved at once, as if typed.
    struct column_texts {
        int column;
        QString title, name, units;
    };
    void push_column_texts(const QString& what, const QVector<column_texts>& after);
    void apply_column_texts(const QVector<column_texts>& texts);

Q_SIGNALS:
    void end_of_processing();
    void config_update(int);

public Q_SLOTS:
    void init_commode();
    void update_statusbar();
    void update_varlist();
    void update_forward_status();

    void open_logging_config();
    void scan_for_devices();
    void start_logging();
    void stop_logging();
    void open_address_change();
    void open_manual_command();
    void auto_assign();
    void save();
    void release_port();
    void open_forwarding();
    void show_console();
    void copy_cells();
    void paste_cells();
    void cut_cells();
    void clear_cells();
    void open_guide();
    void show_about();
    void on_tab_changed(int index);

    void edit_assoc(int row);

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void deferred_init();
    // Where the guide is, when it can't be shown (`why`), with a button that copies the path.
    void show_guide_path(const QString& path, const QString& why);
    void connect_actions();
    void install_undo();
    bool may_close();
    void clear_selected_cells(const QString& what);
    void stop_workers();
    // The dial-out and import workers (main_window_remote.cpp).
    void start_remote_workers();
    void open_gsm_dialog();
    void create_forwarding();
    void init_forwarding();
    void stop_forwarding();
    void begin_batch();
    void end_batch();

    int batch_depth_ = 0;
    bool new_run_question_queued_ = false;
    QVector<int> new_run_declined_; // the columns "Later" was the answer for, in declined_run_
    int declined_run_ = -1;
    bool varlist_dirty_ = false;
    int unsaved_ = 0; // unsaved_varlist; bindings are compared with saved_bindings_
    QVector<QPair<QString, int>> saved_bindings_;
    QVector<var_itm> saved_varlist_; // the variable table as varlist.xml holds it
    QSet<int> typed_names_;          // columns whose name or units wait for save_typed_names
    QVector<QPair<QString, int>> bindings() const;
    bool close_unasked_ = false;
    int scan_ticket_ = 0; // the scans_started count of the scan in progress; 0 = none
    QString notice_;
    QString refusal_; // why the user's last start of logging was refused; empty after a start

    QSplashScreen* splash_ = nullptr;
    int tick_timer_ = 0;
    int tick_count = 0;
    QUndoStack* undo_stack = nullptr;
    viewer_launch* charts = nullptr;
    // Forwarding of every record to an MQTT broker (main_window_forwarding.cpp).
    mqtt_forwarder* forwarder = nullptr;
    parse_vars_cfg vars{core.variables()};
    // The start-up and shutdown this window shares with the headless recorder.
    recorder_startup startup_{core, *remote, *importer, vars};
};

// The version text shown in the status line until the first report of the core, and in the
// About box.
QString version_text();
