// The viewer's own settings file, one per chart number: six lines name="integer" in any order,
// the last occurrence of a name winning.
//   ser1_column="4"  ser2_column="-1"  xrange="60"
//   ser1_colour="16711680"  ser2_colour="255"  background_colour="16777215"
// A hidden series is stored as column -1 and read back as column 0, hidden.

#include "viewer_files.h"
#include "viewer_model.h"
#include "xml_text.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

constexpr int settings_lines_read = 101;

} // namespace

bool viewer_model::plotcfg_process(const QString& line, QTextStream* writer) {
    return xml_process_ivar(QStringLiteral("ser1_column"), ser1_col, line, writer) &&
           xml_process_ivar(QStringLiteral("ser2_column"), ser2_col, line, writer) &&
           xml_process_ivar(QStringLiteral("xrange"), view_xrange, line, writer) &&
           xml_process_ivar(QStringLiteral("ser1_colour"), ser_color[colour_series1], line,
                            writer) &&
           xml_process_ivar(QStringLiteral("ser2_colour"), ser_color[colour_series2], line,
                            writer) &&
           xml_process_ivar(QStringLiteral("background_colour"), ser_color[colour_background], line,
                            writer);
}

void viewer_model::plotcfg_rw(bool write) {
    const QString path = plotcfg_filename(cfg_plotindex);
    if (write) {
        if (!ser_visible[0])
            ser1_col = -1;
        if (!ser_visible[1])
            ser2_col = -1;
        // Written whole or not at all: a settings file cut short would lose the colours.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            QTextStream out(&file);
            plotcfg_process(QString(), &out);
            out.flush();
            file.commit();
        }
    } else {
        QFile file(path);
        // Without a settings file the series stay hidden: the start-up column C is the time of
        // day, nothing worth showing unasked.
        if (file.open(QIODevice::ReadOnly)) {
            for (int i = 0; i < settings_lines_read; ++i) {
                const QString line =
                    file.atEnd() ? QString() : QString::fromLatin1(file.readLine());
                if (!plotcfg_process(line, nullptr))
                    break;
            }
            ser_visible[0] = ser1_col > 0;
            ser_visible[1] = ser2_col > 0;
        }
    }
    ser1_col = std::max(ser1_col, 0);
    ser2_col = std::max(ser2_col, 0);
}
