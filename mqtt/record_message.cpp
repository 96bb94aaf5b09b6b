#include "record_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {

QJsonValue number_or_text(const QString& text) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? QJsonValue(double(n)) : QJsonValue(text);
}

QJsonValue time_value(const QDateTime& time) {
    return time.isValid() ? QJsonValue(iso_time_with_offset(time)) : QJsonValue();
}

// Dates as remote loggers and imported files write them, in English.
QDate read_date(const QString& text) {
    const QLocale c = QLocale::c();
    for (const char* format :
         {"yyyy-MM-dd", "yyyy/MM/dd", "d MMM yyyy", "ddd, d MMM yyyy", "dd.MM.yyyy", "yyyyMMdd"}) {
        const QDate d = c.toDate(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return QDate();
}

QTime read_time(const QString& text) {
    for (const char* format : {"HH:mm:ss", "H:mm:ss", "HH:mm", "H:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(format));
        if (t.isValid())
            return t;
    }
    return QTime();
}

} // namespace

QString iso_time_with_offset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

QDateTime record_time(const logged_record& record) {
    if (record.utc_seconds >= 0)
        return QDateTime::fromSecsSinceEpoch(record.utc_seconds, Qt::LocalTime);
    const QDate date = read_date(record.date_text.trimmed());
    const QTime time = read_time(record.time_text.trimmed());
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
        column.insert(QStringLiteral("value"),
                      std::isfinite(c.value) ? QJsonValue(c.value) : QJsonValue());
        columns.append(column);
    }
    QJsonObject message;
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
    message.insert(QStringLiteral("state"), status.state);
    message.insert(QStringLiteral("time"),
                   time_value(QDateTime::fromSecsSinceEpoch(status.utc_seconds, Qt::LocalTime)));
    message.insert(QStringLiteral("records"), double(status.records));
    message.insert(QStringLiteral("outbox"), status.outbox);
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

QByteArray last_will_message(const QString& station) {
    QJsonObject message;
    message.insert(QStringLiteral("station"), station);
    message.insert(QStringLiteral("state"), QStringLiteral("offline"));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}
