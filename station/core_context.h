#pragma once

#include "core_clock.h"
#include "device_model.h"
#include "guarded.h"
#include "station_settings.h"

#include <QString>

#include <atomic>
#include <functional>

class variable_table;

// What the parts of the acquisition core share; the core owns all of it and hands it to each
// part. The parts run on the core's worker, except where a field says otherwise.
struct core_context {
    core_clock& clock;
    const station_settings& settings;
    guarded<device_model>& devices; // shared with the windows
    variable_table& variables;      // shared with the windows and the other record sources
    std::atomic<int>& mode;         // sdi12_core::modes; read by the windows
    std::atomic<int>& run_flag;     // the mode is stepped while set
    // A console line (any thread).
    std::function<void(const QString& text)> print;
};
