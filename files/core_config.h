#pragma once

#include "xml_files.h"

#include <QString>
#include <QVector>

// The core configuration file Config/config.xml: the link, the logging interval and log file
// name, and for every SDI-12 address the device's identification, description file and first
// column. Both recorders read it at start-up (the viewer reads it too, for the log file and the
// interval); the recorder writes it when the Logging Configuration is accepted and on Save.
//   <!DOCTYPE CoreConfig>
//   <main>
//    <config PortNo="2" LogInterval="60" Filename="none" CommMode="0" ScanPause="200"
//            ResumeLogging="1" RecordUTC="0"/>
//    <device addr="0" id="" config="" start="A"/>   one for each address, in bus order
//   </main>
struct core_config {
    struct device {
        QString addr;
        QString ident;
        QString cfg_file;
        int start_col = 0;
        bool in_file = false; // after reading: the file has an element for this address
    };

    QString port_text; // a COM port number, or host:port in the comm mode "IP Address"
    int port_number = 2;
    int log_interval = 60;
    QString log_file_name = QStringLiteral("none");
    int comm_mode = 0;
    int scan_pause = 200;
    // "Resume logging after a restart": on for a new folder tree; a config.xml written before
    // the setting existed turns it off, so an existing station behaves as it always did.
    int resume_logging = 1;
    // "Record times in UTC".
    int record_utc = 0;
    QVector<device> devices; // the 62 addresses, in bus order

    // The defaults, with every address and no binding.
    core_config();
};

QString core_config_path();

// Applies the file onto `config`: the scan pause starts at 200; an attribute that is empty or
// missing leaves its field as it was (the two settings added later read as off); a number that
// does not read is 0; a "device" element sets the device of its address (exactly, case-sensitive)
// and any other element is ignored. A log file name that is no plain file name is not taken,
// which `report` is told. A missing or malformed file applies as far as it reads. Returns false
// when the file could not be read to its end.
bool read_core_config_file(const QString& path, core_config& config, const line_report& report);

// Writes the whole file, replacing it in one step: 0, or -1 (reported) when it can't be written.
int write_core_config_file(const QString& path, const core_config& config,
                           const line_report& report);
