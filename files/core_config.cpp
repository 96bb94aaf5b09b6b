/*
 * Loads and saves config.xml: one "config" element with the core's settings and one "device"
 * element per device. Reading applies elements onto a core_config whose constructor gives
 * device_count devices addressed by index_to_address, so anything the file leaves out keeps its
 * prior value, and a device element whose addr matches none is ignored. Writing emits every
 * setting and every device, in devices order.
 */
#include "core_config.h"

#include "column_letters.h"
#include "folders.h"
#include "text_limits.h"

#include <QFileInfo>

namespace {

// A decimal integer, or 0 when the text is not one.
int int_or_zero(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

void apply_config_element(core_config& config, const QXmlStreamAttributes& a,
                          const line_report& report) {
    const QString port = attribute(a, "PortNo");
    // The raw text is kept as well as its number: a port that is not a decimal integer still goes
    // back to the file unchanged, while port_number reads 0.
    if (!port.isEmpty()) {
        config.port_text = port;
        config.port_number = int_or_zero(port);
    }
    const QString interval = attribute(a, "LogInterval");
    if (!interval.isEmpty())
        config.log_interval = int_or_zero(interval);
    const QString file = attribute(a, "Filename");
    // A non-empty name rejected by log_file_name_problem is reported and the previous name kept;
    // an empty attribute keeps the name without a report.
    const QString bad_name = file.isEmpty() ? QString() : log_file_name_problem(file);
    if (!bad_name.isEmpty()) {
        if (report)
            report(QStringLiteral("config.xml: %1 The log file name stays \"%2\".")
                       .arg(bad_name, config.log_file_name));
    } else if (!file.isEmpty()) {
        config.log_file_name = file;
    }
    const QString comm = attribute(a, "CommMode");
    if (!comm.isEmpty())
        config.comm_mode = int_or_zero(comm);
    const QString pause = attribute(a, "ScanPause");
    if (!pause.isEmpty())
        config.scan_pause = int_or_zero(pause);
    // Settings added later: a file without them keeps the behaviour it was made with.
    config.resume_logging = int_or_zero(attribute(a, "ResumeLogging")) != 0 ? 1 : 0;
    config.record_utc = int_or_zero(attribute(a, "RecordUTC")) != 0 ? 1 : 0;
}

void apply_device_element(core_config& config, const QXmlStreamAttributes& a) {
    const QString addr = attribute(a, "addr");
    // Only the first device whose addr equals the attribute is updated, and all its fields are
    // overwritten, even from absent attributes, which give empty texts.
    for (core_config::device& dev : config.devices) {
        if (dev.addr != addr)
            continue;
        dev.ident = attribute(a, "id");
        dev.cfg_file = attribute(a, "config");
        dev.start_col = column_index(attribute(a, "start"));
        dev.in_file = true;
        break;
    }
}

} // namespace

core_config::core_config() {
    devices.resize(device_count);
    for (int i = 0; i < device_count; ++i)
        devices[i].addr = QString(index_to_address(i));
}

QString core_config_path() {
    return folder_path(QStringLiteral("config.xml"), config_folder);
}

bool read_core_config_file(const QString& path, core_config& config, const line_report& report) {
    // Set before reading, so a file without ScanPause always gives 200, whatever the struct held.
    config.scan_pause = 200;
    QString why;
    // why receives the reason when reading stops early; it goes into the report below.
    const bool read = read_start_elements(
        path,
        [&](const QString& name, const QXmlStreamAttributes& a) {
            if (name == QLatin1String("config"))
                apply_config_element(config, a, report);
            else if (name == QLatin1String("device"))
                apply_device_element(config, a);
        },
        &why);
    // No file at all is a first start, with nothing to say.
    if (!read && report && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        report(QStringLiteral("%1 cannot be read: %2. Going on with what was read before the "
                              "fault and the defaults for the rest: PortNo \"%3\", CommMode %4, "
                              "log file \"%5\"")
                   .arg(path, why,
                        quoted_text(config.port_text.isEmpty() ? QString::number(config.port_number)
                                                               : config.port_text))
                   .arg(config.comm_mode)
                   .arg(quoted_text(config.log_file_name)));
    // The read result is returned whether or not anything was reported, so a missing file and a
    // faulty one both give false.
    return read;
}

int write_core_config_file(const QString& path, const core_config& config,
                           const line_report& report) {
    QDomDocument document = new_document(QStringLiteral("CoreConfig"), QStringLiteral("main"));
    QDomElement root = document.documentElement();

    QDomElement element = document.createElement(QStringLiteral("config"));
    element.setAttribute(QStringLiteral("PortNo"), config.port_text);
    element.setAttribute(QStringLiteral("LogInterval"), config.log_interval);
    element.setAttribute(QStringLiteral("Filename"), config.log_file_name);
    element.setAttribute(QStringLiteral("CommMode"), config.comm_mode);
    element.setAttribute(QStringLiteral("ScanPause"), config.scan_pause);
    element.setAttribute(QStringLiteral("ResumeLogging"), config.resume_logging);
    element.setAttribute(QStringLiteral("RecordUTC"), config.record_utc);
    root.appendChild(element);

    // Every device is written, including those the file never named (in_file is not written), so
    // the next read finds an element for each.
    for (const core_config::device& dev : config.devices) {
        QDomElement device = document.createElement(QStringLiteral("device"));
        device.setAttribute(QStringLiteral("addr"), dev.addr);
        device.setAttribute(QStringLiteral("id"), dev.ident);
        device.setAttribute(QStringLiteral("config"), dev.cfg_file);
        // The start column is written as letters; reading turns it back into an index through
        // column_index.
        device.setAttribute(QStringLiteral("start"), column_letters(dev.start_col));
        root.appendChild(device);
    }
    return write_document(path, document, report);
}
