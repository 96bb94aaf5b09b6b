#pragma once

class QLockFile;
class QString;
class import_worker;
class parse_vars_cfg;
class dialout_worker;
class sdi12_core;

// The recorder's work without a window: the start-up and shutdown that the recorder window
// (orva_recorder, on its first main tick, between building its widgets) and the headless
// recorder (orva_recorderd, at once) share. Needs no widgets; call from the main thread.
//
// Start-up, in this order:
//   load_variables()   the variable table, with the user's names, units, formulas, levels
//   start_core()       config.xml, the core's worker thread, the link
//   start_workers()    the dial-out and import threads
//   apply_comm_mode()  the workers the comm mode asks for
//   load_sensors()     the description files, the logging program, the formula pass
//   resume_if_due()    logging taken up again when the last run ended while logging
// and at the end stop_workers().
class recorder_startup {
public:
    recorder_startup(sdi12_core& core, dialout_worker& remote, import_worker& importer,
                     parse_vars_cfg& vars);

    // The variable table reset to 255 empty columns, then Config/varlist.xml applied.
    void load_variables();
    // Config/config.xml read, the core's worker started, its link opened.
    void start_core();
    // Why logging can't be what the user set up, for a recorder that is to log at once and
    // should rather fail where the service manager shows it: config.xml could not be read, the
    // settings name no link that can be made, or the log file can't be written. Empty when
    // nothing is in the way. A port that can't be opened now is no reason: logging tries it
    // again at every record.
    QString cannot_log_reason() const;
    // The remote logger's thread when the comm mode is "Modem", and the import thread, which
    // waits without work until the comm mode switches the import on. Connect their printline
    // and end_of_log before. In "Modem" and "File Remote" their records go on into the log
    // file as the last run left it (a header only into a missing or empty file).
    void start_workers();
    // The comm mode's own workers, at start-up and whenever the comm mode may have changed (the
    // Logging Configuration accepted): "Modem" starts the dial-out (or reconfigures it), any
    // other mode leaves it idle; "File Remote" switches the import on, any other mode off.
    void apply_comm_mode();
    // False in the comm modes "Modem" and "File Remote": the core has no bus of its own there,
    // the records come from the remote logger or the import folder.
    bool core_has_a_bus() const;
    // Every device's description file and the logging program built from them.
    void load_sensors();
    // Start-up complete: when the recorder ended while it was logging (a crash, a kill, a power
    // cut, a stop by the service manager) and "Resume logging after a restart" is on, logging
    // starts again and continues the log file. True when it did. A run that ended by a stop
    // of the user (F3, the window closed) never resumes. With the setting off that run is
    // over: logging stays off, or, when `log_asked` (the headless recorder's --log, which the
    // service always passes), a new run starts in a new dated log file, so that the old file
    // never gets a second run numbered from 0 again; true then too. The console says which.
    bool resume_if_due(bool log_asked = false);
    // Stops every worker thread and waits for it. Logging is not stopped: a process that ends
    // while logging resumes at its next start.
    void stop_workers();

private:
    sdi12_core& core_;
    dialout_worker& remote_;
    import_worker& importer_;
    parse_vars_cfg& vars_;
    bool config_read_ = true;
};

// Copies the bundled description files and the user guide into the folder tree where missing
// (never over a user's file): first those installed with the program (installed_data_folder),
// then the copies compiled into it, for a program run from its build folder or an installation
// without documentation. Needs the application object.
void install_bundled_files();

// Takes the single-instance lock of the folder tree (after making the tree). False when another
// recorder holds it or the tree can't be written; `why` then says which, for the user.
bool take_instance_lock(QLockFile& lock, QString* why);
