// The chart viewer: orva_plot p=<chart number>, started by the recorder's View > Chart 1..4.

#include "chart_window.h"
#include "help_option.h"
#include "termination_signals.h"

#include <QApplication>

namespace {

const char* const help_text =
    "Usage: orva_plot p=<chart> [--help]\n"
    "The chart viewer of the Orva recorder: charts up to two columns of the recorder's current\n"
    "log file against time and follows the file while the recorder appends to it. The recorder\n"
    "opens charts 1 to 4 from its View menu; by hand, give the chart number (p=1 ... p=4).\n"
    "\n"
    "It reads the folder tree of the recorder: $ORVA_HOME, or ~/ORVA50 when that is not set\n"
    "(Config/config.xml names the log file, Config/varlist.xml the columns' names and units), and\n"
    "keeps each chart's settings in Config/plotcfg1 ... plotcfg4. An office copy written by\n"
    "orva_collect is a folder tree too: ORVA_HOME=<folder>/<station> orva_plot p=1.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Displays this help.\n"
    "\n"
    "See also: orva_recorder(1), orva_collect(1).\n";

} // namespace

int main(int argc, char** argv) {
    if (answered_help(argc, argv, help_text))
        return 0;
    catch_termination_signals();
    chart_window::prepare_platform();
    QApplication app(argc, argv);
    chart_window window(QApplication::arguments().mid(1));
    on_termination_signal(&window, [&window] { window.close(); });
    window.show();
    return app.exec();
}
