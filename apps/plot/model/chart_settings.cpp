// The viewer's own settings file, one per chart number: six lines name="integer" in any order,
// the last occurrence of a name winning.
//   ser1_column="4"  ser2_column="-1"  xrange="60"
//   ser1_colour="16711680"  ser2_colour="255"  background_colour="16777215"
// A hidden series is stored as column -1 and read back as column 0, hidden.

#include "chart_files.h"
#include "chart_model.h"
#include "xml_text.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

constexpr int settings_lines_read = 101;

} // namespace

bool chart_model::settings_line(const QString& line, QTextStream* writer) {
    return xml_process_ivar(QStringLiteral("ser1_column"), column[0], line, writer) &&
           xml_process_ivar(QStringLiteral("ser2_column"), column[1], line, writer) &&
           xml_process_ivar(QStringLiteral("xrange"), span_minutes, line, writer) &&
           xml_process_ivar(QStringLiteral("ser1_colour"), colour[colour_series1], line, writer) &&
           xml_process_ivar(QStringLiteral("ser2_colour"), colour[colour_series2], line, writer) &&
           xml_process_ivar(QStringLiteral("background_colour"), colour[colour_background], line,
                            writer);
}

void chart_model::write_settings() {
    for (int s = 0; s < 2; ++s)
        if (!visible[size_t(s)])
            column[size_t(s)] = -1;
    // Written whole or not at all: a settings file cut short would lose the colours.
    QSaveFile file(settings_path(chart_number));
    if (file.open(QIODevice::WriteOnly)) {
        QTextStream out(&file);
        settings_line(QString(), &out);
        out.flush();
        file.commit();
    }
    for (int& c : column)
        c = std::max(c, 0);
}

void chart_model::read_settings() {
    QFile file(settings_path(chart_number));
    // Without a settings file the series stay hidden: the start-up column C is the time of day,
    // nothing worth showing unasked.
    if (file.open(QIODevice::ReadOnly)) {
        for (int i = 0; i < settings_lines_read; ++i) {
            const QString line = file.atEnd() ? QString() : QString::fromLatin1(file.readLine());
            if (!settings_line(line, nullptr))
                break;
        }
        for (int s = 0; s < 2; ++s)
            visible[size_t(s)] = column[size_t(s)] > 0;
    }
    for (int& c : column)
        c = std::max(c, 0);
}
