/*
 * Builds and reads the compact JSON payloads used with the broker. record_message() makes a record
 * as queued in the outbox, with no sequence number. record_as_sent() adds the station, id, seq and
 * first when it is published. Status, last-will and office-acknowledgement payloads are built here
 * too, and read_office_ack() parses acknowledgements back into office_ack. Record times come from
 * UTC seconds when known, otherwise from the date and time texts.
 */
#include "record_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {

// A trimmed integer text becomes a JSON number, so " 42 " gives 42. Anything else, such as "A7",
// stays a string exactly as given.
QJsonValue number_or_text(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? QJsonValue(double(n)) : QJsonValue(text);
}

QJsonValue time_value(const QDateTime& time) {
    // An invalid time becomes JSON null rather than an empty string.
    return time.isValid() ? QJsonValue(iso_time_with_offset(time)) : QJsonValue();
}

} // namespace

// Dates as remote loggers and imported files write them, in English.
QDate read_record_date(const QString& text) {
    // The C locale makes month and day names match in English whatever the system language is; the
    // first format that yields a valid date wins.
    const QLocale c = QLocale::c();
    for (const char* format :
         {"yyyy-MM-dd", "yyyy/MM/dd", "d MMM yyyy", "ddd, d MMM yyyy", "dd.MM.yyyy", "yyyyMMdd"}) {
        const QDate d = c.toDate(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return QDate();
}

QTime read_record_time(const QString& text) {
    for (const char* format : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return QTime();
}

QString iso_time_with_offset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // abs() keeps the sign out of the digits: an offset of -16200 s gives 270 minutes, written
    // "-04:30", and +3600 s gives "+01:00".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QDateTime record_time(const logged_record& record) {
    // Known UTC seconds take precedence over the texts; a negative value means unknown and falls
    // back to parsing.
    if (record.utc_seconds >= 0)
        return QDateTime::fromSecsSinceEpoch(record.utc_seconds, Qt::LocalTime);
    const QDate date = read_record_date(record.date_text.trimmed());
    const QTime time = read_record_time(record.time_text.trimmed());
    // If either part fails to parse, the record's time goes out as null.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}

QByteArray record_message(const QString& station, const logged_record& record) {
    QJsonArray columns;
    for (const logged_column& c : record.columns) {
        QJsonObject column;
        column.insert(QStringLiteral("col"), c.col);
        column.insert(QStringLiteral("name"), c.name);
        column.insert(QStringLiteral("unit"), c.units);
        // JSON has no NaN or infinity, so non-finite readings are sent as null.
        column.insert(QStringLiteral("value"),
                      std::isfinite(c.value) ? QJsonValue(c.value) : QJsonValue());
        columns.append(column);
    }
    QJsonObject message;
    // The station may be empty here; record_as_sent() overwrites it with the present name when
    // publishing.
    message.insert(QStringLiteral("station"), station);
    message.insert(QStringLiteral("record"), number_or_text(record.number));
    message.insert(QStringLiteral("file"), record.file);
    message.insert(QStringLiteral("time"), time_value(record_time(record)));
    message.insert(QStringLiteral("line"), QString::fromUtf8(record.line));
    message.insert(QStringLiteral("columns"), columns);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray status_message(const forward_status& status) {
    QJsonObject message;
    message.insert(QStringLiteral("station"), status.station);
    if (!status.station_id.isEmpty())
        message.insert(QStringLiteral("id"), status.station_id);
    message.insert(QStringLiteral("seq"), double(status.last_seq));
    message.insert(QStringLiteral("state"), status.state);
    message.insert(QStringLiteral("time"),
                   time_value(QDateTime::fromSecsSinceEpoch(status.utc_seconds, Qt::LocalTime)));
    message.insert(QStringLiteral("records"), double(status.records));
    message.insert(QStringLiteral("outbox"), status.outbox);
    // Only file, record and time of the last record are kept. A key missing from it gives an
    // undefined value, which QJsonObject::insert leaves out. A last record that is not a JSON
    // object omits last_record entirely.
    const QJsonObject last = QJsonDocument::fromJson(status.last_record).object();
    if (!last.isEmpty()) {
        QJsonObject record;
        for (const char* key : {"file", "record", "time"})
            record.insert(QLatin1String(key), last.value(QLatin1String(key)));
        message.insert(QStringLiteral("last_record"), record);
    }
    QJsonArray sensors;
    for (const sensor_health& h : status.sensors) {
        QJsonObject sensor;
        sensor.insert(QStringLiteral("address"), h.address);
        sensor.insert(QStringLiteral("retries"), h.retries);
        sensor.insert(QStringLiteral("timeouts"), h.timeouts);
        sensor.insert(QStringLiteral("stray_lines"), h.stray_lines);
        sensor.insert(QStringLiteral("crc_failures"), h.crc_failures);
        sensors.append(sensor);
    }
    message.insert(QStringLiteral("sensors"), sensors);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray last_will_message(const QString& station, const QString& station_id) {
    QJsonObject message;
    message.insert(QStringLiteral("station"), station);
    if (!station_id.isEmpty())
        message.insert(QStringLiteral("id"), station_id);
    message.insert(QStringLiteral("state"), QStringLiteral("offline"));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray record_as_sent(const QByteArray& queued, const QString& station,
                          const QString& station_id, qint64 seq, qint64 first) {
    QJsonObject message = QJsonDocument::fromJson(queued).object();
    // A queued text that is not a non-empty JSON object gives an empty payload.
    if (message.isEmpty())
        return QByteArray();
    message.insert(QStringLiteral("station"), station);
    if (!station_id.isEmpty())
        message.insert(QStringLiteral("id"), station_id);
    message.insert(QStringLiteral("seq"), double(seq));
    message.insert(QStringLiteral("first"), double(first));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray office_ack_message(const office_ack& ack) {
    QJsonObject message;
    message.insert(QStringLiteral("station"), ack.station);
    message.insert(QStringLiteral("id"), ack.id);
    // A negative seq is left out, matching read_office_ack(), which reads a missing seq as -1.
    if (ack.seq >= 0)
        message.insert(QStringLiteral("seq"), double(ack.seq));
    if (ack.resend)
        message.insert(QStringLiteral("resend"), true);
    if (!ack.refused.isEmpty())
        message.insert(QStringLiteral("refused"), ack.refused);
    if (!ack.held.isEmpty()) {
        QJsonArray held;
        for (qint64 seq : ack.held)
            held.append(double(seq));
        message.insert(QStringLiteral("held"), held);
    }
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

bool read_office_ack(const QByteArray& text, office_ack* out) {
    const QJsonObject message = QJsonDocument::fromJson(text).object();
    if (message.isEmpty())
        return false;
    out->station = message.value(QLatin1String("station")).toString();
    out->id = message.value(QLatin1String("id")).toString();
    const QJsonValue seq = message.value(QLatin1String("seq"));
    // A seq that is absent, not a number or negative reads as -1.
    out->seq = seq.isDouble() && seq.toDouble() >= 0 ? qint64(seq.toDouble()) : -1;
    out->resend = message.value(QLatin1String("resend")).toBool();
    out->refused = message.value(QLatin1String("refused")).toString();
    out->held.clear();
    for (const QJsonValue& v : message.value(QLatin1String("held")).toArray())
        if (v.toDouble() >= 1)
            out->held.append(qint64(v.toDouble()));
    // A message with none of seq, refused or held carries nothing to act on and is rejected.
    return out->seq >= 0 || !out->refused.isEmpty() || !out->held.isEmpty();
}
