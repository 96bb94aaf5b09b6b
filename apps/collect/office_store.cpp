#include "office_store.h"

#include "column_letters.h"
#include "forward_settings.h"
#include "parse_vars_cfg.h"
#include "records.h"
#include "xml_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

namespace {

// The record's number, date and time: the first three fields of its line.
QByteArray record_key(const QByteArray& line) {
    int commas = 0;
    for (int i = 0; i < line.size(); ++i)
        if (line.at(i) == ',' && ++commas == 3)
            return line.left(i);
    return line;
}

size_t key_hash(const QByteArray& key) {
    return std::hash<std::string_view>()(std::string_view(key.constData(), size_t(key.size())));
}

bool is_header(const QByteArray& line) {
    return line.startsWith("Record,");
}

// Texts from the network go into single CSV lines and XML attributes.
QString one_line(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool append_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size();
}

} // namespace

office_store::office_store(const QString& folder, std::function<void(const QString&)> print)
    : folder_(folder)
    , print_(std::move(print)) {}

office_store::~office_store() = default;

office_store::result office_store::reject(const QString& station, const QString& why) {
    ++rejected_;
    print_(QStringLiteral("rejected a record from %1: %2").arg(station, why));
    return rejected;
}

office_store::result office_store::add(const QString& topic_station, const QByteArray& payload) {
    const QString shown = one_line(topic_station.left(64));
    if (!station_name_problem(topic_station).isEmpty())
        return reject(shown, QStringLiteral("not a station name"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reject(shown, QStringLiteral("not a JSON object"));
    const QJsonObject message = document.object();
    if (message.value(QLatin1String("station")).toString() != topic_station)
        return reject(shown, QStringLiteral("the station in the message differs from the topic"));
    const QByteArray line = message.value(QLatin1String("line")).toString().toUtf8();
    if (line.isEmpty() || line.contains('\r') || line.contains('\n') || is_header(line))
        return reject(shown, QStringLiteral("no record line"));
    const QJsonArray columns = message.value(QLatin1String("columns")).toArray();

    station_log* log = open_station(topic_station);
    if (!log)
        return reject(shown, QStringLiteral("its folder can not be made under %1").arg(folder_));
    const QByteArray key = record_key(line);
    if (log->seen.count(key_hash(key))) {
        ++duplicates_;
        return duplicate;
    }

    QByteArray header = "Record,Date,Time,";
    QByteArray names_and_units;
    for (const QJsonValue& v : columns) {
        const QJsonObject column = v.toObject();
        const QByteArray name = one_line(column.value(QLatin1String("name")).toString()).toUtf8();
        header += name + ',';
        names_and_units += column.value(QLatin1String("col")).toString().toUtf8() + '\t' + name +
                           '\t' +
                           one_line(column.value(QLatin1String("unit")).toString()).toUtf8() + '\n';
    }
    QByteArray text = line + "\r\n";
    if (header != log->header)
        text.prepend(header + "\r\n");
    if (!append_text(log->csv_path, text)) {
        print_(QStringLiteral("can not write %1").arg(log->csv_path));
        return rejected;
    }
    log->header = header;
    if (names_and_units != log->names_and_units) {
        log->names_and_units = names_and_units;
        write_settings(topic_station, columns);
    }
    remember(*log, key);
    ++written_;
    return written;
}

office_store::station_log* office_store::open_station(const QString& station) {
    auto& slot = stations_[station];
    if (slot)
        return slot.get();
    const QString base = folder_ + QLatin1Char('/') + station;
    if (!QDir().mkpath(base + QStringLiteral("/LOG")) ||
        !QDir().mkpath(base + QStringLiteral("/Config"))) {
        stations_.erase(station);
        return nullptr;
    }
    auto log = std::make_unique<station_log>();
    log->csv_path = base + QStringLiteral("/LOG/") + station + QStringLiteral(".csv");
    QFile existing(log->csv_path);
    if (existing.open(QIODevice::ReadOnly)) {
        while (!existing.atEnd()) {
            QByteArray l = existing.readLine();
            while (l.endsWith('\n') || l.endsWith('\r'))
                l.chop(1);
            if (is_header(l))
                log->header = l;
            else if (!l.isEmpty())
                remember(*log, record_key(l));
        }
        print_(QStringLiteral("%1: continuing %2").arg(station, log->csv_path));
    } else {
        print_(QStringLiteral("%1: new station, writing %2").arg(station, log->csv_path));
    }
    slot = std::move(log);
    return slot.get();
}

void office_store::remember(station_log& log, const QByteArray& key) {
    const size_t h = key_hash(key);
    if (!log.seen.insert(h).second)
        return;
    log.seen_order.push_back(h);
    if (log.seen_order.size() > size_t(remembered_records)) {
        log.seen.erase(log.seen_order.front());
        log.seen_order.pop_front();
    }
}

// What orva_plot needs to chart the office copy: the log's name and the columns' names and
// units.
void office_store::write_settings(const QString& station, const QJsonArray& columns) {
    const QString config = folder_ + QLatin1Char('/') + station + QStringLiteral("/Config/");
    QDomDocument document = new_document(QStringLiteral("CoreConfig"), QStringLiteral("main"));
    QDomElement element = document.createElement(QStringLiteral("config"));
    element.setAttribute(QStringLiteral("Filename"), station + QStringLiteral(".csv"));
    document.documentElement().appendChild(element);
    int ok = write_document(config + QStringLiteral("config.xml"), document);

    QVector<var_itm> table;
    reset_var_table(table, qMax(default_column_count, 3 + int(columns.size())));
    for (int i = 0; i < columns.size(); ++i) {
        const QJsonObject column = columns.at(i).toObject();
        const QString letters = column.value(QLatin1String("col")).toString();
        int index = letters.isEmpty() ? 0 : column_index(letters);
        if (index < 3 || index >= table.size())
            index = 3 + i;
        table[index].name = one_line(column.value(QLatin1String("name")).toString());
        table[index].units = one_line(column.value(QLatin1String("unit")).toString());
    }
    ok |= write_text_file(config + QStringLiteral("varlist.xml"),
                          parse_vars_cfg::document_text(table));
    if (ok != 0)
        print_(QStringLiteral("%1: can not write the settings in %2").arg(station, config));
}
