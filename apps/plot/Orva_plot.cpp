// The chart viewer: orva_plot p=<chart number>, started by the recorder's View > Chart 1..4.

#include "Unit1.h"
#include "termination_signals.h"

#include <QApplication>

int main(int argc, char** argv) {
    catch_termination_signals();
    QApplication app(argc, argv);
    TForm1 form(QApplication::arguments().mid(1));
    on_termination_signal(&form, [&form] { form.close(); });
    form.show();
    return app.exec();
}
