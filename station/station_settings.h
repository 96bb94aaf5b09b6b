#pragma once

#include "guarded.h"

#include <QString>
#include <atomic>

// The station's settings (config.xml holds them): written by the windows (the Logging
// Configuration dialog) and the start-up, read by the worker when it needs them (opening the
// link, each cycle).
struct station_settings {
    std::atomic<int> PortNo{2};
    std::atomic<int> LogInterval{60};
    std::atomic<int> CommMode{0}; // comm_modes.h
    std::atomic<int> ScanPause{200};
    // "Resume logging after a restart": on for a new folder tree; a config.xml written before
    // the setting existed turns it off, so an existing station behaves as it always did.
    std::atomic<int> ResumeLogging{1};
    // "Record times in UTC": the time stamps of the log, its file names and the interval grid
    // in UTC instead of local time.
    std::atomic<int> RecordUTC{0};

    // The PortNo attribute's text: a port number, or host:port in the comm mode "IP Address".
    QString port_text() const { return port_text_.copy(); }
    void set_port_text(const QString& text) { port_text_.assign(text); }

    bool utc_times() const { return RecordUTC.load() != 0; }

private:
    guarded<QString> port_text_;
};
