#pragma once

#include "xml_files.h"

#include <QString>

// Config/logstate.xml remembers whether the recorder was logging, so that a start after a
// crash, a kill or a power cut can take logging up again. It is replaced in one step (never
// half written) whenever logging starts or stops:
//   <!DOCTYPE LogState>
//   <main>
//    <state logging="1" file="20240101_0000.csv" changed="1704067200"/>
//   </main>
// A stop by the user writes logging="0"; a process that simply ends (killed, crashed, powered
// off, or stopped by the service manager) leaves logging="1" behind.
struct resume_state {
    bool logging = false;
    QString file;       // the log file being written, inside LOG/
    qint64 changed = 0; // when logging last started or stopped, seconds since 1970
};

QString resume_state_path();

// A missing or unreadable file reads as "not logging".
resume_state read_resume_state();
// Returns 0, or -1 (and `report` told why) when the file could not be written.
int write_resume_state(const resume_state& state, const line_report& report = {});
