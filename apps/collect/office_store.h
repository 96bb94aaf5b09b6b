#pragma once

#include "delivery_tracker.h"
#include "office_database.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

class QJsonArray;
class QJsonObject;

// The office copy of every station's log, rebuilt from the record messages of the recorders:
//   <folder>/<station>/LOG/<station>.csv   the records in the recorder's own CSV format
//   <folder>/<station>/Config/config.xml   names the file being written, as a recorder's
//                                          configuration does
//   <folder>/<station>/Config/varlist.xml  the columns' names and units
//   <folder>/<station>/Config/station.xml  the id of the station that holds the name
// so that a spreadsheet opens the CSV and orva_plot charts it with ORVA_HOME=<folder>/<station>.
//
// The header comes from the first record's column names; when a station's columns change, a new
// file <station>-<date>.csv begins with its own header (a header in the middle of a file would
// break the readers), and config.xml names it.
//
// Each record is written once and in the station's order: numbered records go through the
// delivery tracker (delivery_tracker.h), and acknowledgements follow once they are on disk.
// Records without a number (older recorders) are known again by the station and the record's
// number, date and time (the first three fields of its line; the number alone repeats after
// each logging start); the keys of the most recent records of each station are remembered,
// also across restarts (read back from the CSV).
//
// A name belongs to the first station id that used it: records of another id under the same
// name are refused, said once on the console and answered with a refusal the station shows.
//
// What comes from the network is bounded: a message over 1 MB, more than 240 columns, or a line
// that does not begin with a record number, a date and a time or does not hold the columns
// listed is rejected; names are CSV-quoted in the header when they hold commas or quotes.
class office_store {
public:
    enum result { written, duplicate, rejected, refused, waiting };

    office_store(const QString& folder, std::function<void(const QString&)> print);
    ~office_store();

    // This collector shares the records with others (each sees part of every station's
    // records): records are written as they come and acknowledged one by one.
    void set_shared(bool shared) { shared_ = shared; }
    // Every record also goes into the database (not owned); acknowledgements then wait for
    // its commit.
    void set_database(office_database* database) { database_ = database; }
    // false: no CSV copies (the folder keeps the stations' identities only).
    void set_csv(bool csv) { csv_ = csv; }
    bool database_failing() const { return database_ && database_->failing(); }
    // Tries the database again with what it holds back; the acknowledgements follow at the
    // next flush.
    bool retry_database() { return !database_ || (database_->open() && database_->commit()); }

    // One message from <prefix>/<topic_station>/record.
    result add(const QString& topic_station, const QByteArray& payload, qint64 now_ms = 0);
    // One message from <prefix>/<topic_station>/status; returns the state to report when it
    // changed (the state of a station refused its name is not reported).
    QString status(const QString& topic_station, const QByteArray& payload, qint64 now_ms = 0);

    // Syncs the files written since the last call to the disk and commits the database, then
    // returns the acknowledgements, resend requests and refusals due (no acknowledgements while
    // the database does not take the records: they are kept for a later flush).
    std::vector<office_ack> flush(qint64 now_ms = 0);

    qint64 written_count() const { return written_; }
    qint64 duplicate_count() const { return duplicates_; }
    qint64 rejected_count() const { return rejected_; }
    qint64 refused_count() const { return refused_; }

    static constexpr int remembered_records = 100000;
    static constexpr int max_message_bytes = 1024 * 1024;
    static constexpr int max_columns = 240;

private:
    struct station_log {
        QString base;      // <folder>/<station>
        QString csv_name;  // the file being written, in LOG/
        QByteArray header; // its header line, without CR LF
        QByteArray names_and_units;
        QString id; // the station that holds the name; empty: none yet
        std::unordered_set<size_t> seen;
        std::deque<size_t> seen_order;
    };
    station_log* open_station(const QString& station);
    QString held_id(const QString& station);
    void remember(station_log& log, const QByteArray& key);
    result reject(const QString& station, const QString& why);
    result refuse(const QString& station, const QString& id, qint64 now_ms);
    bool write_record(const QString& station, station_log& log, const QByteArray& line,
                      const QJsonArray& columns, const QString& date_text);
    void queue_in_database(const QString& station, const QString& id, const QJsonObject& message,
                           const QByteArray& line);
    QString next_file_name(const QString& station, const station_log& log,
                           const QString& date_text) const;
    void write_settings(const QString& station, const station_log& log, const QJsonArray& columns);
    void write_identity(const QString& station, const station_log& log);

    const QString folder_;
    const std::function<void(const QString&)> print_;
    std::map<QString, std::unique_ptr<station_log>> stations_;
    std::map<QString, QString> states_; // the last state each station reported
    delivery_tracker tracker_;
    QSet<QString> unsynced_; // files written since the last flush
    std::vector<office_ack> refusals_;
    bool shared_ = false;
    bool csv_ = true;
    office_database* database_ = nullptr;
    std::map<QString, office_ack> held_one_by_one_; // shared: the numbers taken since the flush
    std::map<QString, qint64> last_refusal_ms_;
    QSet<QString> refusals_said_; // "<station> <id>"
    qint64 written_ = 0;
    qint64 duplicates_ = 0;
    qint64 rejected_ = 0;
    qint64 refused_ = 0;
};

// A text from the network as a console line shows it: control characters as \xNN, at most max
// characters.
QString console_safe(const QString& text, int max = 80);
