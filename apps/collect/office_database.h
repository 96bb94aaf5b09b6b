#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <map>
#include <vector>

struct pg_conn;

// Every station's records in PostgreSQL, through libpq, for queries across stations and years.
// The collector makes the tables and upgrades them (database_schema.h). Records are queued as
// they come and written by commit() in one transaction; a record written twice is a no-op (its
// primary key), so sending again is always safe. What the office acknowledges has been
// committed. Station names, column names and units go in as parameters only.
//
// Not thread-safe: the collector's session thread uses it alone.
class office_database {
public:
    struct column {
        QString col;
        QString name;
        QString units;
        double value = 0;
        bool has_value = false; // a value that did not arrive is NULL
    };
    struct record {
        QString station;
        QString station_id;
        qint64 number = 0;
        QDateTime time; // with its offset
        QByteArray line;
        QVector<column> columns;
    };

    // uri: a libpq connection URI without a password; the password (may be empty: then libpq's
    // own PGPASSWORD or ~/.pgpass) comes separately.
    office_database(const QString& uri, const QString& password,
                    std::function<void(const QString&)> print);
    ~office_database();
    office_database(const office_database&) = delete;
    office_database& operator=(const office_database&) = delete;

    // What keeps the URI from being used, e.g. a password in it; empty when nothing does.
    static QString uri_problem(const QString& uri);

    // Connects when it is not connected, and makes or upgrades the tables. False when the
    // database can't be used (said once, until it works again).
    bool open();
    void queue(const record& r);
    void queue_status(const QString& station, const QString& station_id, const QString& state,
                      const QByteArray& status);
    // Writes what was queued in one transaction. False when the database did not take it: it
    // stays queued for the next try.
    bool commit();
    int queued() const { return int(records_.size()); }
    bool failing() const { return failing_; }

private:
    bool fail(const QString& why);
    bool recovered();
    bool exec(const char* sql, const std::vector<QByteArray>& params = {});
    bool write_columns();

    const QByteArray uri_;
    const QByteArray password_;
    const std::function<void(const QString&)> print_;
    pg_conn* conn_ = nullptr;
    bool failing_ = false;
    QString last_error_;

    std::vector<record> records_;
    struct station_seen {
        QString id;
        QString state;     // empty: no status since the last commit
        QByteArray status; // the status message as it came
    };
    std::map<QString, station_seen> stations_; // heard from since the last commit
    // Per station: the columns as last queued, so that only changes are written.
    std::map<QString, QString> columns_written_;
    struct columns_change {
        QString station;
        QDateTime from;
        QVector<column> columns;
    };
    std::vector<columns_change> columns_due_;
};
