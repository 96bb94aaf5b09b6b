#pragma once

#include "bus_config_reader.h"
#include "sim_bus.h"

#include <QtTest>

// Bus files written inline in the simulator's tests.
inline bus_config bus_from_text(const QByteArray& text) {
    QString error;
    const std::optional<bus_config> config = read_bus_config(text, &error);
    if (!config)
        qFatal("test bus file does not read: %s", qPrintable(error));
    return *config;
}

// Sends a command at at_ms after taking what was due before, and gives what is due at once.
inline QByteArray reply_to(sim_bus& bus, const QByteArray& command, qint64 at_ms) {
    bus.take_due(at_ms);
    bus.command_received(command, at_ms);
    return bus.take_due(at_ms).bytes;
}
