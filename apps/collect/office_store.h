#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>

class QJsonArray;

// The office copy of every station's log, rebuilt from the record messages of the recorders:
//   <folder>/<station>/LOG/<station>.csv   the records in the recorder's own CSV format
//   <folder>/<station>/Config/config.xml   names that file, as a recorder's configuration does
//   <folder>/<station>/Config/varlist.xml  the columns' names and units
// so that a spreadsheet opens the CSV and orva_plot charts it with ORVA_HOME=<folder>/<station>.
//
// The header comes from the first record's column names, and again whenever a station's names
// change (as the recorder writes one at each logging start). A record is written once: records
// arrive at least once, and a copy of one already written is dropped. A copy is known by the
// station and the record's number, date and time (the first three fields of its line; the
// number alone repeats in a file after each logging start). The numbers of the most recent
// records of each station are remembered, also across restarts (read back from the CSV):
// far more than a recorder's outbox can send again.
class office_store {
public:
    enum result { written, duplicate, rejected };

    office_store(const QString& folder, std::function<void(const QString&)> print);
    ~office_store();

    // One message from <prefix>/<topic_station>/record.
    result add(const QString& topic_station, const QByteArray& payload);

    qint64 written_count() const { return written_; }
    qint64 duplicate_count() const { return duplicates_; }
    qint64 rejected_count() const { return rejected_; }

    static constexpr int remembered_records = 100000;

private:
    struct station_log {
        QString csv_path;
        QByteArray header; // the last header line written, without CR LF
        QByteArray names_and_units;
        std::unordered_set<size_t> seen;
        std::deque<size_t> seen_order;
    };
    station_log* open_station(const QString& station);
    void remember(station_log& log, const QByteArray& key);
    result reject(const QString& station, const QString& why);
    void write_settings(const QString& station, const QJsonArray& columns);

    const QString folder_;
    const std::function<void(const QString&)> print_;
    std::map<QString, std::unique_ptr<station_log>> stations_;
    qint64 written_ = 0;
    qint64 duplicates_ = 0;
    qint64 rejected_ = 0;
};
