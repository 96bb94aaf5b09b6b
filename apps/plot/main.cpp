// The chart viewer: orva_plot p=<chart number>, started by the recorder's View > Chart 1..4.

#include "chart_window.h"
#include "termination_signals.h"

#include <QApplication>

int main(int argc, char** argv) {
    catch_termination_signals();
    chart_window::prepare_platform();
    QApplication app(argc, argv);
    chart_window window(QApplication::arguments().mid(1));
    on_termination_signal(&window, [&window] { window.close(); });
    window.show();
    return app.exec();
}
