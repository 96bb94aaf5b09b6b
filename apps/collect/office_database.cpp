/*
 * Gathers records, station statuses and column changes in memory with queue and queue_status, and
 * commit writes them all to PostgreSQL in one transaction. It opens the connection and prepares
 * the tables first when needed. Each table gets one statement per commit whatever the number of
 * records, because the rows travel as parallel text arrays that unnest pairs up on the server. A
 * failed commit keeps everything queued for the next one, sets failing_ and prints once; the next
 * successful commit clears the queues and prints that writing goes on.
 */
#include "office_database.h"

#include "database_schema.h"
#include "record_message.h"

#include <libpq-fe.h>

namespace {

// An array parameter in PostgreSQL's text form: each element quoted, so that commas, braces,
// quotes and backslashes in names stay data. Elements marked null are NULL.
QByteArray array_literal(const std::vector<QByteArray>& items,
                         const std::vector<bool>* nulls = nullptr) {
    // Example: items a"b and c\d with the second marked null give {"a\"b",NULL}; without nulls
    // they give {"a\"b","c\\d"}.
    QByteArray text = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ',';
        if (nulls && (*nulls)[i]) {
            text += "NULL";
            continue;
        }
        QByteArray item = items[i];
        item.replace('\\', "\\\\");
        item.replace('"', "\\\"");
        text += '"' + item + '"';
    }
    return text + '}';
}

QByteArray time_text(const QDateTime& time) {
    return iso_time_with_offset(time).toUtf8();
}

// One line per column, with fields split by tabs. queue compares it with the last one queued for
// the station to see whether the columns changed.
QString signature(const QVector<office_database::column>& columns) {
    QString text;
    for (const office_database::column& c : columns)
        text +=
            c.col + QLatin1Char('\t') + c.name + QLatin1Char('\t') + c.units + QLatin1Char('\n');
    return text;
}

// Text parameters can't hold a NUL byte (libpq ends them there).
QByteArray text_param(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', ' ');
    return bytes;
}

// An empty station_id becomes NULL and never replaces one already stored. The status fields change
// only when a state was given, and last_status_time is then now(); last_seen moves on with each
// upsert.
const char* const insert_station =
    "INSERT INTO stations (name, station_id, last_status, last_status_time, "
    "last_status_message) VALUES ($1::text, NULLIF($2::text, ''), $3::text, "
    "CASE WHEN $3::text IS NULL THEN NULL ELSE now() END, $4::text) "
    "ON CONFLICT (name) DO UPDATE SET last_seen = now(), "
    "station_id = COALESCE(stations.station_id, EXCLUDED.station_id), "
    "last_status = COALESCE(EXCLUDED.last_status, stations.last_status), "
    "last_status_time = COALESCE(EXCLUDED.last_status_time, stations.last_status_time), "
    "last_status_message = COALESCE(EXCLUDED.last_status_message, "
    "stations.last_status_message)";

// A row a column whose name or units differ from the row in force at that time.
const char* const insert_columns =
    "INSERT INTO columns (station, col, name, units, valid_from) "
    "SELECT $1::text, u.col, u.name, u.units, $2::timestamptz "
    "FROM unnest($3::text[], $4::text[], $5::text[]) AS u (col, name, units) "
    "WHERE NOT EXISTS (SELECT 1 FROM (SELECT c.name, c.units FROM columns c "
    " WHERE c.station = $1::text AND c.col = u.col AND c.valid_from <= $2::timestamptz "
    " ORDER BY c.valid_from DESC LIMIT 1) f WHERE f.name = u.name AND f.units = u.units) "
    "ON CONFLICT DO NOTHING";

// unnest pairs the four arrays element by element into rows. Rows whose primary key is already
// there are skipped, so a batch sent again after a failure adds nothing.
const char* const insert_records =
    "INSERT INTO records (station, record_number, record_time, line) "
    "SELECT * FROM unnest($1::text[], $2::bigint[], $3::timestamptz[], $4::text[]) "
    "ON CONFLICT DO NOTHING";

const char* const insert_values =
    "INSERT INTO record_values (station, record_time, col, value) "
    "SELECT * FROM unnest($1::text[], $2::timestamptz[], $3::text[], $4::float8[]) "
    "ON CONFLICT DO NOTHING";

} // namespace

// Only stores the settings; the connection is made by open().
office_database::office_database(const QString& uri, const QString& password,
                                 std::function<void(const QString&)> print)
    : uri_(uri.toUtf8())
    , password_(password.toUtf8())
    , print_(std::move(print)) {}

office_database::~office_database() {
    if (conn_)
        PQfinish(conn_);
}

// Empty when the text parses as a connection string or URI and holds no non-empty password.
// libpq's error message is freed after it is copied.
QString office_database::uri_problem(const QString& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        const QString why =
            error ? QString::fromUtf8(error).trimmed() : QStringLiteral("it can not be read");
        PQfreemem(error);
        return QStringLiteral("the database URI can not be used: %1").arg(why);
    }
    QString problem;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            problem = QStringLiteral("the database URI holds a password, which others could "
                                     "read on the command line; give it with "
                                     "--database-password-file, ORVA_DATABASE_PASSWORD or "
                                     "~/.pgpass");
    PQconninfoFree(options);
    return problem;
}

// Prints only on the way into the failing state, so a long outage gives one console line. A
// connection that is no longer good is closed so that the next open() connects anew. Returns false
// so callers can write "return fail(...)".
bool office_database::fail(const QString& why) {
    if (!failing_)
        print_(QStringLiteral("database: %1; records are not acknowledged until it works again "
                              "(they wait in the broker and in the stations' outboxes)")
                   .arg(why));
    failing_ = true;
    last_error_ = why;
    if (conn_ && PQstatus(conn_) != CONNECTION_OK) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    return false;
}

// Reuses a good connection. Otherwise it connects with a 10 s timeout and prepares the tables
// again on every new connection.
bool office_database::open() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        return true;
    if (conn_) {
        PQfinish(conn_);
        conn_ = nullptr;
    }
    std::vector<const char*> keys{"dbname", "connect_timeout", "application_name",
                                  "client_encoding"};
    // The last argument to PQconnectdbParams makes libpq read the dbname value as a full
    // connection URI; the keys after it are set on top of it.
    std::vector<const char*> values{uri_.constData(), "10", "orva_collect", "UTF8"};
    // Without a password here, libpq looks for one itself, e.g. in ~/.pgpass.
    if (!password_.isEmpty()) {
        keys.push_back("password");
        values.push_back(password_.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        return fail(conn_ ? QString::fromUtf8(PQerrorMessage(conn_)).simplified()
                          : QStringLiteral("out of memory"));
    // Warnings of the server (a table that exists already) are no news for the console.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    const QString schema = prepare_database_schema(conn_);
    if (!schema.isEmpty()) {
        PQfinish(conn_);
        conn_ = nullptr;
        return fail(QStringLiteral("the tables can not be made: ") + schema);
    }
    return true;
}

// A null QByteArray is sent as SQL NULL, and results come back as text. On failure only
// last_error_ is set; the connection is left as it is.
bool office_database::exec(const char* sql, const std::vector<QByteArray>& params) {
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    PGresult* r =
        PQexecParams(conn_, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        last_error_ = QString::fromUtf8(PQresultErrorMessage(r)).simplified();
    PQclear(r);
    return ok;
}

// Column rows are queued only when the station's signature differs from the last one queued, and
// they are valid from that record's time. For example, a station whose units change at record 500
// queues one entry at that record's time, while records with unchanged columns queue none.
void office_database::queue(const record& r) {
    records_.push_back(r);
    station_seen& seen = stations_[r.station];
    if (!r.station_id.isEmpty())
        seen.id = r.station_id;
    const QString columns = signature(r.columns);
    QString& written = columns_written_[r.station];
    if (written != columns) {
        written = columns;
        columns_due_.push_back({r.station, r.time, r.columns});
    }
}

// Only the latest status per station before a commit is kept.
void office_database::queue_status(const QString& station, const QString& station_id,
                                   const QString& state, const QByteArray& status) {
    station_seen& seen = stations_[station];
    if (!station_id.isEmpty())
        seen.id = station_id;
    seen.state = state;
    seen.status = status;
}

// With nothing queued, a commit only checks the connection. Stations go first because columns and
// records refer to stations (name); column changes follow, then records and their values.
bool office_database::commit() {
    if (!open())
        return false;
    if (records_.empty() && stations_.empty() && columns_due_.empty())
        return recovered();
    bool ok = exec("BEGIN");
    for (auto it = stations_.begin(); ok && it != stations_.end(); ++it)
        ok = exec(insert_station,
                  {text_param(it->first), text_param(it->second.id),
                   it->second.state.isEmpty() ? QByteArray() : text_param(it->second.state),
                   it->second.status.isEmpty() ? QByteArray()
                                               : text_param(QString::fromUtf8(it->second.status))});
    for (auto it = columns_due_.begin(); ok && it != columns_due_.end(); ++it) {
        std::vector<QByteArray> cols, names, units;
        for (const column& c : it->columns) {
            cols.push_back(text_param(c.col));
            names.push_back(text_param(c.name));
            units.push_back(text_param(c.units));
        }
        ok =
            exec(insert_columns, {text_param(it->station), time_text(it->from), array_literal(cols),
                                  array_literal(names), array_literal(units)});
    }
    if (ok && !records_.empty()) {
        std::vector<QByteArray> stations, numbers, times, lines;
        std::vector<QByteArray> v_stations, v_times, v_cols, v_values;
        std::vector<bool> v_nulls;
        for (const record& r : records_) {
            const QByteArray station = text_param(r.station);
            const QByteArray time = time_text(r.time);
            stations.push_back(station);
            numbers.push_back(QByteArray::number(r.number));
            times.push_back(time);
            lines.push_back(text_param(QString::fromUtf8(r.line)));
            for (const column& c : r.columns) {
                v_stations.push_back(station);
                v_times.push_back(time);
                v_cols.push_back(text_param(c.col));
                // 17 significant digits give back the same double. A missing value is sent as NULL
                // through v_nulls.
                v_values.push_back(c.has_value ? QByteArray::number(c.value, 'g', 17)
                                               : QByteArray());
                v_nulls.push_back(!c.has_value);
            }
        }
        ok = exec(insert_records, {array_literal(stations), array_literal(numbers),
                                   array_literal(times), array_literal(lines)}) &&
             exec(insert_values, {array_literal(v_stations), array_literal(v_times),
                                  array_literal(v_cols), array_literal(v_values, &v_nulls)});
    }
    if (ok)
        ok = exec("COMMIT");
    // The error is copied before ROLLBACK, whose own failure would overwrite last_error_. The
    // queues stay untouched for the next commit.
    if (!ok) {
        const QString why = last_error_;
        if (conn_ && PQstatus(conn_) == CONNECTION_OK)
            exec("ROLLBACK");
        return fail(why.isEmpty() ? QStringLiteral("the records can not be written") : why);
    }
    // Cleared only after COMMIT succeeded.
    records_.clear();
    stations_.clear();
    columns_due_.clear();
    return recovered();
}

// Prints only when leaving the failing state.
bool office_database::recovered() {
    if (failing_)
        print_(QStringLiteral("database: writing again"));
    failing_ = false;
    return true;
}
