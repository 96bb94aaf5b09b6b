/*
 * Brings the tables to database_schema_version inside one transaction. It takes the advisory lock,
 * makes sure orva_schema exists, reads the stored version, runs each upgrade step from that
 * version on, rewrites the version row and commits. The first failing statement stops the chain,
 * everything is rolled back, and that statement's error text is returned.
 */
#include "database_schema.h"

#include <libpq-fe.h>

namespace {

// Version n+1 is made by upgrade_steps[n] from version n.
const char* const upgrade_steps[] = {
    // 1: the first tables.
    "CREATE TABLE stations ("
    " name text PRIMARY KEY,"
    " station_id text,"
    " first_seen timestamptz NOT NULL DEFAULT now(),"
    " last_seen timestamptz NOT NULL DEFAULT now(),"
    " last_status text,"
    " last_status_time timestamptz,"
    " last_status_message text);"
    "CREATE TABLE columns ("
    " station text NOT NULL REFERENCES stations (name) ON UPDATE CASCADE,"
    " col text NOT NULL,"
    " name text NOT NULL,"
    " units text NOT NULL,"
    " valid_from timestamptz NOT NULL,"
    " PRIMARY KEY (station, col, valid_from));"
    "CREATE TABLE records ("
    " station text NOT NULL REFERENCES stations (name) ON UPDATE CASCADE,"
    " record_number bigint NOT NULL,"
    " record_time timestamptz NOT NULL,"
    " received timestamptz NOT NULL DEFAULT now(),"
    " line text NOT NULL,"
    " PRIMARY KEY (station, record_time, record_number));"
    "CREATE INDEX records_time ON records USING brin (record_time);"
    "CREATE TABLE record_values ("
    " station text NOT NULL,"
    " record_time timestamptz NOT NULL,"
    " col text NOT NULL,"
    " value double precision,"
    " PRIMARY KEY (station, record_time, col));"
    "CREATE INDEX record_values_time ON record_values USING brin (record_time);"
    "CREATE VIEW named_values AS"
    " SELECT v.station, v.record_time, v.col, c.name, c.units, v.value"
    " FROM record_values v"
    " LEFT JOIN LATERAL (SELECT name, units FROM columns"
    "  WHERE columns.station = v.station AND columns.col = v.col"
    "  AND columns.valid_from <= v.record_time"
    "  ORDER BY valid_from DESC LIMIT 1) c ON true;",
};

// The static_assert fails to compile when a step is added without raising database_schema_version,
// or the other way round.
constexpr int step_count = int(sizeof(upgrade_steps) / sizeof(upgrade_steps[0]));
static_assert(step_count == database_schema_version, "one upgrade step a version");

// An arbitrary number all collectors lock on while they look at the tables.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(7203516428)";

// Returns an empty text on success, else the server's error. On success it copies the first column
// of the first row into value when there is one and it is not NULL, leaving value untouched
// otherwise.
QString run(pg_conn* c, const char* sql, QString* value = nullptr) {
    PGresult* r = PQexec(c, sql);
    const ExecStatusType status = PQresultStatus(r);
    QString error;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    else if (value && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        *value = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return error;
}

} // namespace

QString prepare_database_schema(pg_conn* c) {
    QString error = run(c, "BEGIN");
    if (error.isEmpty())
        error = run(c, schema_lock);
    if (error.isEmpty())
        error = run(c, "CREATE TABLE IF NOT EXISTS orva_schema (version integer NOT NULL)");
    QString text;
    if (error.isEmpty())
        error = run(c, "SELECT max(version) FROM orva_schema", &text);
    // On a new database orva_schema has no row, so max() is NULL, text stays empty and toInt gives
    // 0. Every step then runs, starting from upgrade_steps[0].
    const int version = text.toInt();
    // Tables newer than this program are refused, never downgraded.
    if (error.isEmpty() && version > database_schema_version)
        error = QStringLiteral("its tables are of a newer orva_collect (version %1; this one "
                               "knows up to %2)")
                    .arg(version)
                    .arg(database_schema_version);
    for (int step = version; error.isEmpty() && step < step_count; ++step)
        error = run(c, upgrade_steps[step]);
    // The version row is written only when an upgrade ran.
    if (error.isEmpty() && version != database_schema_version) {
        const QByteArray set = "DELETE FROM orva_schema; INSERT INTO orva_schema VALUES (" +
                               QByteArray::number(database_schema_version) + ")";
        error = run(c, set.constData());
    }
    if (error.isEmpty())
        error = run(c, "COMMIT");
    // Also runs after a failed BEGIN or COMMIT. Its own result is ignored, so the first error is
    // the one returned.
    if (!error.isEmpty())
        run(c, "ROLLBACK");
    return error;
}
