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
// The file holds six short lines: what lies beyond this is not read.
constexpr qint64 settings_bytes_read = 64 * 1024;
// Longer spans have nothing left to show: 100 years.
constexpr int longest_span_minutes = 100 * 365 * 1440;
constexpr int start_up_span_minutes = 300;
const char* const setting_names[6] = {"ser1_column", "ser2_column", "xrange",
                                      "ser1_colour", "ser2_colour", "background_colour"};

// Bytes a text editor would show as text: no control characters but the line ends and blanks.
bool is_text(const QByteArray& bytes) {
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
            u == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::array<int*, 6> chart_model::settings_fields() {
    return {&column[0],
            &column[1],
            &span_minutes,
            &colour[colour_series1],
            &colour[colour_series2],
            &colour[colour_background]};
}

bool chart_model::settings_line(const QString& line, QTextStream* writer) {
    const std::array<int*, 6> fields = settings_fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (!xml_process_ivar(QLatin1String(setting_names[i]), *fields[i], line, writer))
            return false;
    return true;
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

QStringList chart_model::read_settings() {
    QStringList problems;
    const QString path = settings_path(chart_number);
    QFile file(path);
    // Without a settings file the series stay hidden: the start-up column C is the time of day,
    // nothing worth showing unasked. An empty file says no more than a missing one.
    const QByteArray bytes =
        file.open(QIODevice::ReadOnly) ? file.read(settings_bytes_read) : QByteArray();
    if (!bytes.isEmpty() && !is_text(bytes)) {
        problems << QStringLiteral("%1 is not text: ignored, the chart starts with its defaults")
                        .arg(path);
    } else if (!bytes.isEmpty()) {
        const QList<QByteArray> lines = bytes.split('\n');
        for (int i = 0; i < settings_lines_read; ++i) {
            const QString line = i < lines.size() ? QString::fromLatin1(lines.at(i)) : QString();
            if (!settings_line(line, nullptr)) {
                // What was read before stays; the line and what follows it do not count.
                for (const char* name : setting_names) {
                    const QString value = xml_get_value(line, QLatin1String(name));
                    bool ok = true;
                    value.toInt(&ok);
                    if (!value.isEmpty() && !ok)
                        problems << QStringLiteral("%1: %2 \"%3\" is not a whole number: line %4 "
                                                   "and those after it are ignored")
                                        .arg(path, QLatin1String(name), value)
                                        .arg(i + 1);
                }
                break;
            }
        }
        for (int s = 0; s < 2; ++s) {
            int& c = column[size_t(s)];
            if (c < -1 || c >= name_count) {
                problems << QStringLiteral("%1: %2 %3 is no column (1 to %4): series %5 hidden")
                                .arg(path, QLatin1String(setting_names[s]))
                                .arg(c)
                                .arg(name_count - 1)
                                .arg(s + 1);
                c = 0;
            }
            visible[size_t(s)] = c > 0;
        }
        if (span_minutes < 1 || span_minutes > longest_span_minutes) {
            const int replacement = span_minutes < 1 ? start_up_span_minutes : longest_span_minutes;
            problems << QStringLiteral("%1: xrange %2 is out of range (1 to %3 minutes): %4 used")
                            .arg(path)
                            .arg(span_minutes)
                            .arg(longest_span_minutes)
                            .arg(replacement);
            span_minutes = replacement;
        }
        const chart_model defaults;
        for (size_t i = 0; i < colour.size(); ++i) {
            if (colour[i] < 0 || colour[i] > 0xFFFFFF) {
                problems << QStringLiteral("%1: %2 %3 is no colour (0 to 16777215): %4 used")
                                .arg(path, QLatin1String(setting_names[3 + i]))
                                .arg(colour[i])
                                .arg(defaults.colour[i]);
                colour[i] = defaults.colour[i];
            }
        }
    }
    for (int& c : column)
        c = std::max(c, 0);
    return problems;
}
