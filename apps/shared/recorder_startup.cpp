/*
 * Runs the start-up and shutdown shared by both recorders, on the core, the dial-out and import
 * workers and the variable parser, all held by reference. The steps must run in the order the
 * header gives. start_core notes whether config.xml was read, which cannot_log_reason reports
 * later. The comm mode read there decides which workers start_workers and apply_comm_mode run.
 * resume_if_due reads and rewrites the resume state, so a finished run is never taken up twice.
 */
#include "recorder_startup.h"

#include "bundled_devices.h"
#include "comm_modes.h"
#include "device_descriptions.h"
#include "dialout_worker.h"
#include "folders.h"
#include "import_worker.h"
#include "install_paths.h"
#include "parse_vars_cfg.h"
#include "resume_state.h"
#include "sdi12_core.h"
#include "text_limits.h"

#include <QFileInfo>
#include <QLockFile>

recorder_startup::recorder_startup(sdi12_core& core, dialout_worker& remote,
                                   import_worker& importer, parse_vars_cfg& vars)
    : core_(core)
    , remote_(remote)
    , importer_(importer)
    , vars_(vars) {}

void recorder_startup::load_variables() {
    core_.variables().reset(default_column_count);
    vars_.path = folder_path(QStringLiteral("varlist.xml"), config_folder);
    vars_.load();
}

void recorder_startup::start_core() {
    // Kept for cannot_log_reason; the core is started and its link opened even when the read
    // failed.
    config_read_ = core_.read_core_config();
    core_.start(QThread::InheritPriority);
    core_.open_link();
}

void recorder_startup::start_workers() {
    // Here only the modem mode starts the dial-out thread; apply_comm_mode starts it whenever the
    // mode is the modem mode.
    if (core_.CommMode.load() == comm_modem) {
        remote_.start(QThread::InheritPriority);
        remote_.reconfigure(dialout_worker::all_bits);
    }
    importer_.start(QThread::InheritPriority);
    // Without a bus of its own, the core continues the log here, so fetched or imported records go
    // on into the file the last run left.
    if (!core_has_a_bus())
        core_.records().continue_log();
}

void recorder_startup::apply_comm_mode() {
    const int mode = core_.CommMode.load();
    if (mode == comm_modem) {
        remote_.start(QThread::InheritPriority); // nothing when it runs
        remote_.reconfigure(dialout_worker::all_bits);
    } else if (remote_.isRunning()) {
        // Another mode may use the same port: no more calls until the modem mode is back.
        remote_.go_idle();
    }
    // The import thread runs in every mode; only File Remote switches its import on.
    importer_.set_import_enabled(mode == comm_file_remote);
}

QString recorder_startup::cannot_log_reason() const {
    if (!config_read_)
        return QStringLiteral("%1 cannot be read").arg(core_config_path());
    const int mode = core_.CommMode.load();
    if (mode == comm_tcp) {
        // host:port must split into exactly two parts with a port from 1 to 65535: "logger:5000"
        // passes, while "logger", "logger:0" and "a:b:5000" are refused.
        const QStringList parts = core_.port_text().split(QLatin1Char(':'));
        bool number = false;
        const int port = parts.value(1).trimmed().toInt(&number);
        if (parts.size() != 2 || parts.at(0).trimmed().isEmpty() || !number || port < 1 ||
            port > 65535)
            return QStringLiteral("PortNo \"%1\" is no host:port to connect to")
                .arg(quoted_text(core_.port_text()));
    } else if (uses_serial_port(mode) && core_.PortNo.load() < 1) {
        return QStringLiteral("PortNo %1 is no serial port").arg(core_.PortNo.load());
    }
    const QString name = core_.log_file_name();
    QString why = log_file_name_problem(name);
    if (!why.isEmpty())
        return why;
    const QString path = folder_path(name, log_folder);
    why = outside_tree_problem(path);
    if (!why.isEmpty())
        return why;
    // An existing path must be a writable regular file; a missing one needs a writable folder to
    // be created in.
    const QFileInfo file(path);
    if (file.exists() && (!file.isFile() || !file.isWritable()))
        return QStringLiteral("the log file %1 cannot be written").arg(path);
    if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
        return QStringLiteral("the folder %1 cannot be written").arg(file.absolutePath());
    return QString();
}

bool recorder_startup::core_has_a_bus() const {
    return has_bus(core_.CommMode.load());
}

void recorder_startup::load_sensors() {
    load_all_device_descriptions(core_);
    core_.build_log_program();
}

bool recorder_startup::resume_if_due(bool log_asked) {
    resume_state state = read_resume_state();
    if (!state.logging)
        return false;
    if (core_.ResumeLogging.load() != 0) {
        core_.resume_logging();
        return true;
    }
    const QString old_file = core_.log_file_name();
    if (!log_asked) {
        core_.console_print(QStringLiteral("The recorder stopped while logging; \"Resume logging "
                                           "after a restart\" is off, so logging stays off"));
    } else {
        core_.new_log_file_name();
        core_.console_print(
            QStringLiteral("The recorder stopped while logging; \"Resume logging after a "
                           "restart\" is off, so %1 is not continued: --log starts a new run "
                           "in the new log file %2")
                .arg(old_file, core_.log_file_name()));
        // The chart viewer and the next start follow the new file.
        core_.write_core_config();
    }
    // That run is over: a later change of the setting must not take it up again.
    state.logging = false;
    write_resume_state(state, [this](const QString& line) { core_.console_print(line); });
    if (!log_asked)
        return false;
    // With --log and the setting off, the new run starts in the freshly named file, which
    // write_core_config has already saved.
    core_.start_stop_logging(1);
    return true;
}

void recorder_startup::stop_workers() {
    core_.stop_worker();
    remote_.stop_worker();
    importer_.stop_worker();
}

void install_bundled_files() {
    // The guide is copied only when it is installed and no copy is in devices_folder yet, so a
    // copy already there is kept; a failed copy is ignored.
    const QString installed_guide = installed_doc_folder() + QStringLiteral("/orva-guidev2.pdf");
    const QString guide_copy = folder_path(QStringLiteral("orva-guidev2.pdf"), devices_folder);
    if (QFileInfo::exists(installed_guide) && !QFileInfo::exists(guide_copy))
        QFile::copy(installed_guide, guide_copy);
    // Installed descriptions go in before the compiled-in ones, which then only fill what is still
    // missing.
    install_missing_files(installed_data_folder() + QStringLiteral("/devices"));

    // The programs link the guide's resource (orva_guide); elsewhere ":/guide" is empty.
    install_missing_files(QStringLiteral(":/guide"));
    install_missing_files(bundled_devices_folder());
}

bool take_instance_lock(QLockFile& lock, QString* why) {
    // A tree that can't be made shows up as a lock that can't be taken.
    ensure_folder_tree();
    // tryLock(0) does not wait: a held lock fails at once instead of blocking start-up.
    if (lock.tryLock(0))
        return true;
    // LockFailedError means another process holds the lock; any other error is reported as a tree
    // that cannot be written.
    if (why)
        *why = lock.error() == QLockFile::LockFailedError
                   ? QStringLiteral("Another Orva Recorder is using %1.").arg(base_folder())
                   : QStringLiteral("The folder %1 can not be written.").arg(base_folder());
    return false;
}
