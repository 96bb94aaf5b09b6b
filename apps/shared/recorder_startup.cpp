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
    core_.read_core_config();
    core_.start(QThread::InheritPriority);
    core_.open_link();
}

void recorder_startup::start_workers() {
    if (core_.CommMode.load() == comm_modem) {
        remote_.start(QThread::InheritPriority);
        remote_.reconfigure(dialout_worker::all_bits);
    }
    importer_.start(QThread::InheritPriority);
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
    importer_.set_import_enabled(mode == comm_file_remote);
}

bool recorder_startup::core_has_a_bus() const {
    return has_bus(core_.CommMode.load());
}

void recorder_startup::load_sensors() {
    load_all_device_descriptions(core_);
    core_.build_log_program();
}

bool recorder_startup::resume_if_due() {
    resume_state state = read_resume_state();
    if (!state.logging)
        return false;
    if (core_.ResumeLogging.load() == 0) {
        core_.console_print(QStringLiteral("The recorder stopped while logging; \"Resume logging "
                                           "after a restart\" is off, so logging stays off"));
        // That run is over: a later change of the setting must not take it up again.
        state.logging = false;
        write_resume_state(state, [this](const QString& line) { core_.console_print(line); });
        return false;
    }
    core_.resume_logging();
    return true;
}

void recorder_startup::stop_workers() {
    core_.stop_worker();
    remote_.stop_worker();
    importer_.stop_worker();
}

void install_bundled_files() {
    const QString installed_guide = installed_doc_folder() + QStringLiteral("/orva-guidev2.pdf");
    const QString guide_copy = folder_path(QStringLiteral("orva-guidev2.pdf"), devices_folder);
    if (QFileInfo::exists(installed_guide) && !QFileInfo::exists(guide_copy))
        QFile::copy(installed_guide, guide_copy);
    install_missing_files(installed_data_folder() + QStringLiteral("/devices"));

    // The programs link the guide's resource (orva_guide); elsewhere ":/guide" is empty.
    install_missing_files(QStringLiteral(":/guide"));
    install_missing_files(bundled_devices_folder());
}

bool take_instance_lock(QLockFile& lock, QString* why) {
    // A tree that can't be made shows up as a lock that can't be taken.
    ensure_folder_tree();
    if (lock.tryLock(0))
        return true;
    if (why)
        *why = lock.error() == QLockFile::LockFailedError
                   ? QStringLiteral("Another Orva Recorder is using %1.").arg(base_folder())
                   : QStringLiteral("The folder %1 can not be written.").arg(base_folder());
    return false;
}
