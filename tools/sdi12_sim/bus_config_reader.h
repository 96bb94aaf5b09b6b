#pragma once

#include "bus_config.h"

#include <QString>
#include <optional>

// Reads a bus file (the format is described in bus_file_format.txt, which --help prints).
// On a fault: nothing, and error says where and what ("line 12: unknown value kind 'nosie'").
std::optional<bus_config> read_bus_config(const QByteArray& text, QString* error);
// The same from a file; error starts with the file name.
std::optional<bus_config> read_bus_config_file(const QString& path, QString* error);
