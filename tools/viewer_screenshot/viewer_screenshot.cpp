// The README's picture of the chart viewer: a folder tree with a recorder configuration, a
// variable list and a three-day log of a level and a temperature; the viewer (chart 1) loads it,
// follows rows appended while it runs, and its window is saved as a PNG.
//
//   viewer_screenshot out.png    (run on a display: tools/viewer_screenshot.sh uses Xvfb)

#include "Unit1.h"
#include "folders.h"
#include "sdi12_core.h"
#include "synthetic_log.h"
#include "xml_files.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

#include <cstdio>

namespace {

constexpr int first_rows = 3 * 24 * 60 - 30; // three days at one row a minute, less half an hour
constexpr int appended_rows = 30;

void write_varlist() {
    const char* const vars[][3] = {{"D", "Level", "m"},
                                   {"E", "Water temp",
                                    "\xc2\xb0"
                                    "C"},
                                   {"F", "Baro", "kPa"},
                                   {"G", "Battery", "V"}};
    QDomDocument document = new_document(QStringLiteral("Config"), QStringLiteral("config"));
    for (const auto& v : vars) {
        QDomElement e = document.createElement(QStringLiteral("var"));
        e.setAttribute(QStringLiteral("col"), QString::fromUtf8(v[0]));
        e.setAttribute(QStringLiteral("name"), QString::fromUtf8(v[1]));
        e.setAttribute(QStringLiteral("units"), QString::fromUtf8(v[2]));
        document.documentElement().appendChild(e);
    }
    write_document(folder_path(QStringLiteral("varlist.xml"), config_folder), document);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("ORVA_HOME", QFile::encodeName(home.path()));
    ensure_folder_tree();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("viewer.png");

    sdi12_core core;
    core.set_log_file_name(QStringLiteral("20240514_0000.csv"));
    core.write_core_config();
    write_varlist();
    QFile settings(folder_path(QStringLiteral("plotcfg1"), config_folder));
    settings.open(QIODevice::WriteOnly);
    settings.write("ser1_column=\"4\"\r\nser2_column=\"5\"\r\nxrange=\"1440\"\r\n"
                   "ser1_colour=\"11553024\"\r\nser2_colour=\"2368716\"\r\n"
                   "background_colour=\"16777215\"\r\n");
    settings.close();

    synthetic_log log;
    log.value_columns = 4;
    log.start = QDateTime(QDate(2024, 5, 14), QTime(0, 0));
    log.names = QStringList{QStringLiteral("Level"), QStringLiteral("Water temp"),
                            QStringLiteral("Baro"), QStringLiteral("Battery")};
    const QString path = folder_path(core.log_file_name(), log_folder);
    log.write(path, first_rows);

    TForm1 form({QStringLiteral("p=1")});
    form.resize(900, 520);
    form.show();

    // Rows keep coming while the viewer follows, one every 100 ms, as a recorder's would.
    int appended = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (form.Nvals < first_rows)
            return; // the first load first
        if (appended < appended_rows)
            log.append(path, first_rows + appended++, 1);
    });
    feeder.start(100);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (form.Nvals < first_rows + appended_rows)
            return;
        form.Chart1->replot();
        const bool saved = form.grab().save(out);
        std::printf("%s %s (%d points)\n", saved ? "saved" : "could not save", qPrintable(out),
                    form.Nvals);
        app.exit(saved ? 0 : 1);
    });
    check.start(200);
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "the viewer did not follow the log within a minute\n");
        app.exit(1);
    });
    return app.exec();
}
