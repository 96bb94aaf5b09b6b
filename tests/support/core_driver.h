#pragma once

#include "core_test_access.h"
#include "sdi12_core.h"

#include <QStringList>
#include <functional>

// Drives a core by hand on the test thread with a manual clock: each turn advances the clock
// by 1 ms and runs one loop turn, as the worker would. Collects everything the core prints.
// The core has a variable table of its own, with the columns a station starts with.
class core_driver {
public:
    core_driver()
        : variables(default_column_count)
        , core(variables, clock)
        , access(core) {
        QObject::connect(&core, &sdi12_core::printline, [this](const QString& t) { printed += t; });
    }

    // Runs turns until the condition holds; false when it did not within max_turns.
    bool run_until(const std::function<bool()>& condition, int max_turns = 100000) {
        for (int i = 0; i < max_turns; ++i) {
            if (condition())
                return true;
            turn();
        }
        return condition();
    }
    void run_turns(int turns) {
        for (int i = 0; i < turns; ++i)
            turn();
    }

    // Run after every turn: a rig that plays the far end of the link waits here until what the
    // core sent has arrived, so that the clock does not run on while the bytes are under way.
    std::function<void()> after_turn;

    void turn() {
        clock.advance(1);
        core.run_once();
        if (after_turn)
            after_turn();
    }

    // Console lines printed so far (CR LF ends a line; echoed characters join their line).
    QStringList lines() const { return printed.split(QStringLiteral("\r\n")); }
    int count_lines(const QString& line) const { return lines().count(line); }

    manual_clock clock;
    variable_table variables;
    sdi12_core core;
    core_test_access access;
    QString printed;
};
