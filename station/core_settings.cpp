// The core's settings and device bindings as config.xml holds them (core_config.h).

#include "core_config.h"
#include "sdi12_core.h"

#include <QFileInfo>

// Takes a snapshot of the settings and bindings. The device loop stops at the shorter of the two
// lists, so extra slots on either side are left as they are.
core_config sdi12_core::config() const {
    core_config c;
    c.port_text = port_text();
    c.port_number = PortNo.load();
    c.log_interval = LogInterval.load();
    c.log_file_name = log_file_name();
    c.comm_mode = CommMode.load();
    c.scan_pause = ScanPause.load();
    c.resume_logging = ResumeLogging.load();
    c.record_utc = RecordUTC.load();
    devices.with([&](const device_model& d) {
        for (int i = 0; i < d.list.size() && i < c.devices.size(); ++i) {
            const idev& dev = d.list.at(i);
            core_config::device& out = c.devices[i];
            out.ident = dev.ident;
            out.cfg_file = dev.cfg_file;
            out.start_col = dev.start_col;
        }
    });
    return c;
}

bool sdi12_core::read_core_config() {
    // Because it starts from the current configuration, whatever the file leaves out keeps its
    // present value.
    core_config c = config();
    const QString path = core_config_path();
    // True when the file was read, or when nothing at all, not even a dangling link, exists at the
    // path. An existing file that fails to read gives false, yet what c holds is applied either
    // way.
    const bool read =
        read_core_config_file(path, c, [this](const QString& line) { print(line); }) ||
        !(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    set_port_text(c.port_text);
    PortNo = c.port_number;
    LogInterval = c.log_interval;
    set_log_file_name(c.log_file_name);
    CommMode = c.comm_mode;
    ScanPause = c.scan_pause;
    ResumeLogging = c.resume_logging;
    RecordUTC = c.record_utc;
    devices.with([&](device_model& d) {
        for (int i = 0; i < d.list.size() && i < c.devices.size(); ++i) {
            const core_config::device& in = c.devices.at(i);
            // Only slots the file named are overwritten; the others keep their current binding.
            if (!in.in_file)
                continue;
            idev& dev = d.list[i];
            dev.ident = in.ident;
            dev.cfg_file = in.cfg_file;
            dev.listed = 1;
            dev.start_col = in.start_col;
        }
    });
    return read;
}

int sdi12_core::write_core_config() const {
    return write_core_config_file(core_config_path(), config(),
                                  [this](const QString& line) { print(line); });
}
