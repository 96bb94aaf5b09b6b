/*
 * Turns each station's record messages into lines appended to that station's CSV log, after
 * checking the message's size, JSON shape, station name, id and line fields. add() takes a message
 * through these checks, the name-ownership check and ordering, then the database queue and a
 * duplicate check on the hash of the line's first three fields, and then writes it. Ordering goes
 * through the delivery tracker, or in shared mode the numbers are simply collected one by one.
 * open_station() builds each station's state on first need from its folder: the file config.xml
 * names, the id in station.xml and the keys of the lines already in the CSV. Written files are
 * kept in unsynced_, and flush() syncs them and commits the database before it releases
 * acknowledgements, so stations hear back only after flush().
 */
#include "office_store.h"

#include "column_letters.h"
#include "forward_settings.h"
#include "json_input.h"
#include "parse_vars_cfg.h"
#include "records.h"
#include "station_identity.h"
#include "xml_files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <string_view>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A refused station hears so at most this often (it may send a whole outbox at once).
constexpr qint64 refusal_interval_ms = 1000;

// The record's number, date and time: the first three fields of its line.
QByteArray record_key(const QByteArray& line) {
    // Cuts at the third comma: "12,D,T,3.5" gives "12,D,T". A line with fewer than three commas is
    // its own key, whole.
    int commas = 0;
    for (int i = 0; i < line.size(); ++i)
        if (line.at(i) == ',' && ++commas == 3)
            return line.left(i);
    return line;
}

// Hashes the key's bytes in place through a string_view; seen and seen_order hold only these
// hashes, never the keys themselves.
size_t key_hash(const QByteArray& key) {
    return std::hash<std::string_view>()(std::string_view(key.constData(), size_t(key.size())));
}

// A recorder's header line starts with "Record,"; add() never takes such a line as a record, and
// open_station() reads it back as the file's header.
bool is_header(const QByteArray& line) {
    return line.startsWith("Record,");
}

// Texts from the network go into single CSV lines and XML attributes.
QString one_line(QString text) {
    // Both CR and LF become spaces, so "a\r\nb" becomes "a  b" with two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A column name as a header field: quoted when it holds a comma or a quote, so that the
// header keeps one field a column.
QByteArray csv_field(const QString& text) {
    // Example: a"b,c becomes "a""b,c" with the quote doubled and the whole field quoted; a name
    // without commas or quotes passes unchanged.
    QByteArray field = one_line(text).toUtf8();
    if (!field.contains(',') && !field.contains('"'))
        return field;
    field.replace("\"", "\"\"");
    return '"' + field + '"';
}

// False when the file can't be opened or fewer bytes were written than text holds.
bool append_text(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size();
}

// Syncs through a fresh read-only handle; fdatasync and fsync act on the file, not the handle, so
// data written through earlier handles is included.
bool sync_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
#if defined(Q_OS_WIN)
    return _commit(file.handle()) == 0;
#elif defined(Q_OS_LINUX)
    return ::fdatasync(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// At most 18 digits, so any accepted number fits a qint64; an empty field fails.
bool is_digits(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What is wrong with a record line that should hold the given number of columns; empty when
// nothing is. *date gets the date field.
QString line_problem(const QByteArray& line, int columns, QString* date) {
    // A plain comma split: the fields are the number, the date, the time and then one value per
    // listed column. Example: "5,D,T,1,2" passes with two columns; with three columns it reports 2
    // values against 3.
    const QList<QByteArray> fields = line.split(',');
    if (fields.size() < 3 || !is_digits(fields.at(0).trimmed()))
        return QStringLiteral("the line does not begin with a record number");
    *date = QString::fromUtf8(fields.at(1).trimmed());
    if (!read_record_date(*date).isValid())
        return QStringLiteral("the line's second field is no date");
    if (!read_record_time(QString::fromUtf8(fields.at(2).trimmed())).isValid())
        return QStringLiteral("the line's third field is no time");
    if (fields.size() != 3 + columns)
        return QStringLiteral("the line holds %1 values, the message lists %2 columns")
            .arg(fields.size() - 3)
            .arg(columns);
    return QString();
}

} // namespace

// Each character below 32, DEL, and each format, line-separator or paragraph-separator character
// is shown as \x plus its hex code (a tab as \x09, U+2028 as \x2028). Text longer than max is cut
// and ends with "...".
QString console_safe(const QString& text, int max) {
    QString shown;
    for (const QChar c : text.left(max))
        shown += c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Format ||
                         c.category() == QChar::Separator_Line ||
                         c.category() == QChar::Separator_Paragraph
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    return text.size() > max ? shown + QStringLiteral("...") : shown;
}

office_store::office_store(const QString& folder, std::function<void(const QString&)> print)
    : folder_(folder)
    , print_(std::move(print)) {}

office_store::~office_store() = default;

// Counts and prints only; nothing is queued for the station on this path.
office_store::result office_store::reject(const QString& station, const QString& why) {
    ++rejected_;
    print_(QStringLiteral("rejected a record from %1: %2").arg(console_safe(station, 64), why));
    return rejected;
}

// Prints once per station and id pair, but queues a refusal answer at most once a second per
// station; a clock that went back (now_ms below the last time) also lets one through. Example:
// refusals at 0, 400 and 1200 ms queue answers at 0 and 1200.
office_store::result office_store::refuse(const QString& station, const QString& id,
                                          qint64 now_ms) {
    ++refused_;
    const QString why = QStringLiteral("station %1: records from a second station with the same "
                                       "name refused; rename one of them")
                            .arg(station);
    if (!refusals_said_.contains(station + QLatin1Char(' ') + id)) {
        refusals_said_.insert(station + QLatin1Char(' ') + id);
        // stations_ holds this station here, since add() calls refuse() only after open_station()
        // returned a log.
        print_(why + QStringLiteral(" (the name belongs to id %1, refused id %2)")
                         .arg(stations_[station]->id, id));
    }
    const auto last = last_refusal_ms_.find(station);
    if (last == last_refusal_ms_.end() || now_ms - last->second >= refusal_interval_ms ||
        now_ms < last->second) {
        last_refusal_ms_[station] = now_ms;
        office_ack refusal;
        refusal.station = station;
        refusal.id = id;
        refusal.refused = why;
        refusals_.push_back(refusal);
    }
    return refused;
}

office_store::result office_store::add(const QString& topic_station, const QByteArray& payload,
                                       qint64 now_ms) {
    // The cheap checks run first; each failure is counted and printed with the station name made
    // console-safe.
    if (!station_name_problem(topic_station).isEmpty())
        return reject(topic_station, QStringLiteral("not a station name"));
    if (payload.size() > max_message_bytes)
        return reject(topic_station, QStringLiteral("the message is larger than 1 MB"));
    QJsonObject message;
    if (!read_json_object(payload, &message))
        return reject(topic_station, QStringLiteral("not a JSON object with plain, unique keys"));
    // A message whose station differs from its topic is rejected, so the folder written is always
    // named by both.
    if (message.value(QLatin1String("station")).toString() != topic_station)
        return reject(topic_station,
                      QStringLiteral("the station in the message differs from the topic"));
    const QString id = message.value(QLatin1String("id")).toString();
    if (!id.isEmpty() && !is_station_id(id))
        return reject(topic_station, QStringLiteral("not a station id"));
    // Numbered only with both an id and a seq of 1 or more; otherwise seq is 0 and only the
    // key-based duplicate check applies. first goes to the tracker as the station sends it.
    const qint64 seq_value = json_record_number(message.value(QLatin1String("seq")));
    const bool numbered = !id.isEmpty() && seq_value >= 1;
    const qint64 seq = numbered ? seq_value : 0;
    const qint64 first = json_record_number(message.value(QLatin1String("first")));

    const QByteArray line = message.value(QLatin1String("line")).toString().toUtf8();
    const QJsonArray columns = message.value(QLatin1String("columns")).toArray();
    QString date;
    QString problem;
    // A line holding CR or LF would become two CSV lines, and a line that looks like a header
    // would be read back by open_station() as the file's header.
    if (line.isEmpty() || line.contains('\r') || line.contains('\n') || is_header(line))
        problem = QStringLiteral("no record line");
    else if (columns.size() > max_columns)
        problem = QStringLiteral("more than %1 columns").arg(max_columns);
    else
        problem = line_problem(line, int(columns.size()), &date);
    if (!problem.isEmpty()) {
        // A numbered record the office can't take is passed over in its turn, so that it does
        // not hold up the station's later records (its own log keeps it).
        if (numbered && !shared_ &&
            (held_id(topic_station).isEmpty() || held_id(topic_station) == id)) {
            // Only in unshared mode, and when the name is free or held by this same id, does the
            // tracker see the bad record. A copy is answered as duplicate, an early record as
            // waiting, and only a record due now is marked taken and rejected.
            switch (tracker_.on_record(topic_station, id, seq, first, now_ms)) {
            case delivery_tracker::copy:
                ++duplicates_;
                return duplicate;
            case delivery_tracker::later:
                return waiting;
            case delivery_tracker::take:
                tracker_.taken(topic_station, seq);
                break;
            }
        }
        return reject(topic_station, problem);
    }

    // The folder, its LOG and Config directories and the station's saved state are set up here on
    // first need.
    station_log* log = open_station(topic_station);
    if (!log)
        return reject(topic_station,
                      QStringLiteral("its folder can not be made under %1").arg(folder_));
    // An empty id skips the name check entirely; the first id seen for a name is saved to
    // station.xml, and any other id is refused from then on.
    if (!id.isEmpty()) {
        if (log->id.isEmpty()) {
            log->id = id;
            write_identity(topic_station, *log);
        } else if (log->id != id) {
            return refuse(topic_station, id, now_ms);
        }
    }

    // Numbered: taken in the station's order, acknowledged once on disk.
    if (numbered && shared_) {
        // Numbers gather per station until flush(). The tracker is not asked in shared mode, where
        // this collector sees only part of each station's records.
        office_ack& held = held_one_by_one_[topic_station];
        held.station = topic_station;
        held.id = id;
        held.held.append(seq); // once on disk: flush() sends them after the sync
    } else if (numbered) {
        // take lets the record go on; taken() follows only once it is stored or found to be a
        // duplicate, so a failed write leaves the number untaken.
        switch (tracker_.on_record(topic_station, id, seq, first, now_ms)) {
        case delivery_tracker::copy:
            ++duplicates_;
            return duplicate;
        case delivery_tracker::later:
            return waiting;
        case delivery_tracker::take:
            break;
        }
    }

    // The database takes copies as no-ops, and may lack what the CSV has (it was down).
    if (database_)
        queue_in_database(topic_station, id, message, line);
    // A key already remembered makes this a duplicate; a numbered record still counts as taken, so
    // the tracker moves past it.
    const QByteArray key = record_key(line);
    if (log->seen.count(key_hash(key))) {
        if (numbered && !shared_)
            tracker_.taken(topic_station, seq);
        ++duplicates_;
        return duplicate;
    }
    // With csv_ false nothing is written but the key is still remembered, so copies are still
    // caught. On a failed write the shared number just appended is removed, so it is not
    // acknowledged.
    if (csv_ && !write_record(topic_station, *log, line, columns, date)) {
        if (numbered && shared_)
            held_one_by_one_[topic_station].held.removeLast();
        return rejected;
    }
    remember(*log, key);
    if (numbered && !shared_)
        tracker_.taken(topic_station, seq);
    ++written_;
    return written;
}

// The header is rebuilt from the message's column names for every record and compared with the
// file's. names_and_units lists each column's col, name and unit, tab-separated and one per line,
// so a changed unit rewrites the settings even when the header stays the same.
bool office_store::write_record(const QString& station, station_log& log, const QByteArray& line,
                                const QJsonArray& columns, const QString& date_text) {
    QByteArray header = "Record,Date,Time,";
    QByteArray names_and_units;
    for (const QJsonValue& v : columns) {
        const QJsonObject column = v.toObject();
        const QString name = column.value(QLatin1String("name")).toString();
        header += csv_field(name) + ',';
        names_and_units += one_line(column.value(QLatin1String("col")).toString()).toUtf8() + '\t' +
                           one_line(name).toUtf8() + '\t' +
                           one_line(column.value(QLatin1String("unit")).toString()).toUtf8() + '\n';
    }
    QByteArray text = line + "\r\n";
    // An empty log.header means the file has no header yet: it gets this one without a new file
    // being started.
    if (header != log.header) {
        // Other columns: a file of their own, so that every file has one header on top.
        if (!log.header.isEmpty())
            log.csv_name = next_file_name(station, log, date_text);
        text.prepend(header + "\r\n");
    }
    const QString path = log.base + QStringLiteral("/LOG/") + log.csv_name;
    if (!append_text(path, text)) {
        print_(QStringLiteral("can not write %1").arg(path));
        return false;
    }
    // Kept for flush(), which syncs it before any acknowledgement goes out.
    unsynced_.insert(path);
    // Must be read before log.header is overwritten on the next line; otherwise a new file would
    // never be seen.
    const bool new_file = header != log.header;
    log.header = header;
    if (new_file || names_and_units != log.names_and_units) {
        log.names_and_units = names_and_units;
        write_settings(station, log, columns);
    }
    return true;
}

// Example: for station A, when A-<day>.csv already exists in LOG/, the name becomes A-<day>-2.csv,
// then -3 and so on. An unreadable date field falls back to today's date.
QString office_store::next_file_name(const QString& station, const station_log& log,
                                     const QString& date_text) const {
    QDate date = read_record_date(date_text);
    if (!date.isValid())
        date = QDate::currentDate();
    const QString stem = station + QLatin1Char('-') + date.toString(QStringLiteral("yyyy-MM-dd"));
    QString name = stem + QStringLiteral(".csv");
    for (int n = 2; QFileInfo::exists(log.base + QStringLiteral("/LOG/") + name); ++n)
        name = stem + QStringLiteral("-%1.csv").arg(n);
    print_(QStringLiteral("%1: the columns changed; writing %2").arg(station, name));
    return name;
}

// Oversized or malformed status messages and those without a state are dropped with an empty
// result, just as an unchanged state is.
QString office_store::status(const QString& topic_station, const QByteArray& payload,
                             qint64 now_ms) {
    if (!station_name_problem(topic_station).isEmpty() || payload.size() > max_message_bytes)
        return QString();
    QJsonObject message;
    if (!read_json_object(payload, &message))
        return QString();
    const QString state = message.value(QLatin1String("state")).toString();
    const QString id = message.value(QLatin1String("id")).toString();
    if (state.isEmpty())
        return QString();
    // A station known only from its status gets no folder.
    station_log* log = stations_.count(topic_station) ||
                               QFileInfo::exists(folder_ + QLatin1Char('/') + topic_station)
                           ? open_station(topic_station)
                           : nullptr;
    // Empty when the station has no folder yet or no id; then any id in the message is accepted.
    const QString held_id = log ? log->id : QString();
    if (!id.isEmpty() && !held_id.isEmpty() && id != held_id)
        return QString(); // the refused station's
    // An empty id in the message falls back to the held one; the state is cut to 20 characters,
    // and the raw payload goes along with it.
    if (database_)
        database_->queue_status(topic_station, id.isEmpty() ? held_id : id, state.left(20),
                                payload);
    const bool online = state == QLatin1String("online");
    // A missing or negative seq reads as 0, and so does a missing outbox.
    tracker_.on_status(topic_station, id.isEmpty() ? held_id : id,
                       qMax<qint64>(json_record_number(message.value(QLatin1String("seq"))), 0),
                       message.value(QLatin1String("outbox")).toInt(), online, now_ms);
    // The first status of a station always counts as a change, since an empty state has already
    // returned above.
    QString& last = states_[topic_station];
    if (last == state)
        return QString();
    last = state;
    return console_safe(state, 20);
}

// Files are synced before the commit and before acknowledgements are gathered. When the commit
// fails, the tracker's due acknowledgements and held_one_by_one_ both stay for the next flush,
// while refusals go out either way.
std::vector<office_ack> office_store::flush(qint64 now_ms) {
    // Acknowledged only once the records are on the disk: the stations let them go then.
    for (const QString& path : qAsConst(unsynced_))
        if (!sync_file(path))
            print_(QStringLiteral("can not sync %1 to the disk").arg(path));
    unsynced_.clear();
    std::vector<office_ack> due;
    if (!database_ || database_->commit()) {
        due = tracker_.take_due(now_ms);
        for (auto& [station, held] : held_one_by_one_)
            if (!held.held.isEmpty())
                due.push_back(held);
        held_one_by_one_.clear();
    }
    due.insert(due.end(), refusals_.begin(), refusals_.end());
    refusals_.clear();
    return due;
}

// line_problem() has already found at least three fields here, a digit number, a date and a time,
// so the number and the fallback time read below come from checked fields.
void office_store::queue_in_database(const QString& station, const QString& id,
                                     const QJsonObject& message, const QByteArray& line) {
    office_database::record r;
    r.station = station;
    r.station_id = id;
    r.line = line;
    const QList<QByteArray> fields = line.split(',');
    r.number = fields.at(0).trimmed().toLongLong();
    // The message's ISO time keeps its offset; the fallback joins the line's date and time in
    // local time.
    r.time = QDateTime::fromString(message.value(QLatin1String("time")).toString(), Qt::ISODate);
    if (!r.time.isValid()) // a remote source's time the station could not read: as written
        r.time =
            QDateTime(read_record_date(QString::fromUtf8(fields.at(1).trimmed())),
                      read_record_time(QString::fromUtf8(fields.at(2).trimmed())), Qt::LocalTime);
    for (const QJsonValue& v : message.value(QLatin1String("columns")).toArray()) {
        const QJsonObject c = v.toObject();
        office_database::column column;
        column.col = c.value(QLatin1String("col")).toString().left(8);
        column.name = c.value(QLatin1String("name")).toString();
        column.units = c.value(QLatin1String("unit")).toString();
        // A value that is not a JSON number is marked as missing, and the database stores it as
        // NULL; col is cut to 8 characters.
        column.has_value = c.value(QLatin1String("value")).isDouble();
        column.value = c.value(QLatin1String("value")).toDouble();
        r.columns.append(column);
    }
    database_->queue(r);
}

// The id that holds a name, without making a folder for a station never seen.
QString office_store::held_id(const QString& station) {
    // Checks memory and the folder's existence before opening, so asking about an unknown name
    // makes nothing on disk.
    if (!stations_.count(station) && !QFileInfo::exists(folder_ + QLatin1Char('/') + station))
        return QString();
    station_log* log = open_station(station);
    return log ? log->id : QString();
}

office_store::station_log* office_store::open_station(const QString& station) {
    // operator[] inserts an empty slot first; on a failed mkpath it is erased, so the next call
    // tries again instead of finding a null entry.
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
    log->base = base;
    log->csv_name = station + QStringLiteral(".csv");
    // The file being written is the one config.xml names (a later one after a column change).
    read_start_elements(base + QStringLiteral("/Config/config.xml"),
                        [&](const QString& element, const QXmlStreamAttributes& a) {
                            // A Filename is taken only if it starts with the station name, ends in
                            // .csv and holds no slash or backslash, so the file stays inside LOG/.
                            const QString name = attribute(a, "Filename");
                            if (element == QLatin1String("config") && name.startsWith(station) &&
                                name.endsWith(QLatin1String(".csv")) &&
                                !name.contains(QLatin1Char('/')) &&
                                !name.contains(QLatin1Char('\\')))
                                log->csv_name = name;
                        });
    read_start_elements(base + QStringLiteral("/Config/station.xml"),
                        [&](const QString& element, const QXmlStreamAttributes& a) {
                            if (element == QLatin1String("station") &&
                                is_station_id(attribute(a, "Id")))
                                log->id = attribute(a, "Id");
                        });
    // The last header line read wins, and every other non-empty line's key is remembered, so
    // copies are caught across restarts; when the file has more lines than remembered_records,
    // only the newest keys stay.
    const QString csv_path = base + QStringLiteral("/LOG/") + log->csv_name;
    QFile existing(csv_path);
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
        print_(QStringLiteral("%1: continuing %2").arg(station, csv_path));
    } else {
        print_(QStringLiteral("%1: new station, writing %2").arg(station, csv_path));
    }
    slot = std::move(log);
    return slot.get();
}

// A sliding window: a hash already present is not added again, and once seen_order holds more than
// remembered_records hashes the oldest leaves both containers. Example: the 100001st new key
// pushes out the first.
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
void office_store::write_settings(const QString& station, const station_log& log,
                                  const QJsonArray& columns) {
    const QString config = log.base + QStringLiteral("/Config/");
    QDomDocument document = new_document(QStringLiteral("CoreConfig"), QStringLiteral("main"));
    QDomElement element = document.createElement(QStringLiteral("config"));
    element.setAttribute(QStringLiteral("Filename"), log.csv_name);
    document.documentElement().appendChild(element);
    // write_document's and write_text_file's results are joined with |, so a nonzero result from
    // either prints one message.
    int ok = write_document(config + QStringLiteral("config.xml"), document);

    QVector<var_itm> table;
    // At least default_column_count rows and always 3 plus the columns; rows 0 to 2 never take a
    // column.
    reset_var_table(table, qMax(default_column_count, 3 + int(columns.size())));
    for (int i = 0; i < columns.size(); ++i) {
        const QJsonObject column = columns.at(i).toObject();
        const QString letters = column.value(QLatin1String("col")).toString();
        // Letters pick a row through column_index. When the letters are empty or longer than 3, or
        // give a row below 3 or past the table, the column goes to row 3 plus its position.
        // Example: a first column without letters lands on row 3.
        int index = letters.isEmpty() || letters.size() > 3 ? 0 : column_index(letters);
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

// open_station() reads this id back from station.xml on the next start, so the name stays with its
// id across restarts.
void office_store::write_identity(const QString& station, const station_log& log) {
    QDomDocument document = new_document(QStringLiteral("StationConfig"), QStringLiteral("main"));
    QDomElement element = document.createElement(QStringLiteral("station"));
    element.setAttribute(QStringLiteral("Id"), log.id);
    document.documentElement().appendChild(element);
    if (write_document(log.base + QStringLiteral("/Config/station.xml"), document) != 0)
        print_(QStringLiteral("%1: can not write %2/Config/station.xml").arg(station, log.base));
}
