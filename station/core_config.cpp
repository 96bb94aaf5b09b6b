// The core configuration file Config/config.xml: link settings, interval, log file name and,
// for every address, the identification, description file and first column.

#include "column_letters.h"
#include "folders.h"
#include "sdi12_core.h"
#include "xml_files.h"

namespace {

QString config_path() {
    return folder_path(QStringLiteral("config.xml"), config_folder);
}

// A decimal integer, or 0 when the text is not one.
int int_or_zero(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

void sdi12_core::read_core_config() {
    // ScanPause alone falls back to 200 when the file lacks it. Every other setting keeps its
    // current value unless its attribute is present, except the two flags below.
    ScanPause = 200;
    read_start_elements(config_path(), [this](const QString& name, const QXmlStreamAttributes& a) {
        if (name == QLatin1String("config")) {
            const QString port = attribute(a, "PortNo");
            if (!port.isEmpty()) {
                // The port text is kept as written, and PortNo gets its number, which is 0 when
                // the text is not a plain decimal.
                set_port_text(port);
                PortNo = int_or_zero(port);
            }
            const QString interval = attribute(a, "LogInterval");
            if (!interval.isEmpty())
                LogInterval = int_or_zero(interval);
            const QString file = attribute(a, "Filename");
            // A non-empty name is checked first. When it has a problem, the current name stays and
            // the problem goes to the console instead.
            const QString bad_name = file.isEmpty() ? QString() : log_file_name_problem(file);
            if (!bad_name.isEmpty())
                print(QStringLiteral("config.xml: %1 The log file name stays \"%2\".")
                          .arg(bad_name, log_file_name()));
            else if (!file.isEmpty())
                set_log_file_name(file);
            const QString comm = attribute(a, "CommMode");
            if (!comm.isEmpty())
                CommMode = int_or_zero(comm);
            const QString pause = attribute(a, "ScanPause");
            if (!pause.isEmpty())
                ScanPause = int_or_zero(pause);
            // Settings added later: a file without them keeps the behaviour it was made with.
            ResumeLogging = int_or_zero(attribute(a, "ResumeLogging")) != 0 ? 1 : 0;
            RecordUTC = int_or_zero(attribute(a, "RecordUTC")) != 0 ? 1 : 0;
        } else if (name == QLatin1String("device")) {
            const QString addr = attribute(a, "addr");
            // The devices lock is held for the whole search. The first record with that address
            // takes the binding and is marked listed, as a scan would mark it; an address matching
            // no record is skipped.
            auto d = devices.lock();
            for (idev& dev : d->list) {
                if (dev.addr != addr)
                    continue;
                dev.ident = attribute(a, "id");
                dev.cfg_file = attribute(a, "config");
                dev.listed = 1;
                dev.start_col = column_index(attribute(a, "start"));
                break;
            }
        }
    });
}

int sdi12_core::write_core_config() const {
    // Every device slot gets an element, bound or not, so unbound ones are written with an empty
    // id and config. The result is that of write_document.
    QDomDocument document = new_document(QStringLiteral("CoreConfig"), QStringLiteral("main"));
    QDomElement root = document.documentElement();

    QDomElement config = document.createElement(QStringLiteral("config"));
    config.setAttribute(QStringLiteral("PortNo"), port_text());
    config.setAttribute(QStringLiteral("LogInterval"), LogInterval.load());
    config.setAttribute(QStringLiteral("Filename"), log_file_name());
    config.setAttribute(QStringLiteral("CommMode"), CommMode.load());
    config.setAttribute(QStringLiteral("ScanPause"), ScanPause.load());
    config.setAttribute(QStringLiteral("ResumeLogging"), ResumeLogging.load());
    config.setAttribute(QStringLiteral("RecordUTC"), RecordUTC.load());
    root.appendChild(config);

    devices.with([&](const device_model& d) {
        for (const idev& dev : d.list) {
            QDomElement element = document.createElement(QStringLiteral("device"));
            element.setAttribute(QStringLiteral("addr"), dev.addr);
            element.setAttribute(QStringLiteral("id"), dev.ident);
            element.setAttribute(QStringLiteral("config"), dev.cfg_file);
            // The start column goes out as letters, the form read back through column_index.
            element.setAttribute(QStringLiteral("start"), column_letters(dev.start_col));
            root.appendChild(element);
        }
    });
    return write_document(config_path(), document);
}
