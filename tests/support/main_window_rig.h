#pragma once

#include "main_window.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <memory>

// One started main window on its own folder tree, with a core that has no link (comm mode 2):
// the window's widgets, menus and dialogs without a bus.
struct main_window_rig {
    test_home home;
    variable_table variables;
    sdi12_core core{variables};
    std::unique_ptr<MainWindow> window;

    main_window_rig() {
        home.write(QStringLiteral("Config/config.xml"),
                   "<main><config CommMode=\"2\" LogInterval=\"1\" Filename=\"t.csv\"/></main>");
        window = std::make_unique<MainWindow>(core);
        window->main_tick();
        window->show();
    }
    ~main_window_rig() { window->close_without_asking(); }
};
