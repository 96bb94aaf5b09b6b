#pragma once

#include "logged_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// The JSON messages forwarding publishes.
//
// <prefix>/<station>/record, one per logged record:
//   {"station":"dam-07","record":12,"file":"20231212_1020.csv",
//    "time":"2023-12-12T10:20:30+01:00",
//    "line":"12,12 Dec 2023, 10:20:30,1.500000,nan",
//    "columns":[{"col":"D","name":"Level","unit":"m","value":1.5},
//               {"col":"E","name":"Temp","unit":"degC","value":null}]}
// "record" is a number (a text when a remote source numbered it otherwise); "time" is null when
// a remote source gave a date or time that can't be read; a value that did not arrive is null.
// "line" is the log line as written, so an office copy of the log is the same text.
//
// <prefix>/<station>/status, retained:
//   {"station":"dam-07","state":"online","time":"...","records":1234,"outbox":0,
//    "last_record":{"file":"...","record":12,"time":"..."},
//    "sensors":[{"address":"1","retries":0,"timeouts":0,"stray_lines":0,"crc_failures":0}]}
// "records" counts the records the office acknowledged since the recorder started, "outbox"
// those waiting. The broker publishes {"station":"dam-07","state":"offline"} as the last will.
//
// Every message carries "id", the station's identity (station_identity.h). A record as sent
// also carries "seq", its number in the station's outbox, and "first", the oldest number the
// outbox still holds (every record before it was delivered or dropped); the status carries
// "seq", the last number queued.
//
// <prefix>/<station>/ack, from the collector:
//   {"station":"dam-07","id":"3f9c0a1d7b2e4c58","seq":1234}
// retained: the office holds every record of that station up to number 1234, so the station
// lets them go. Not retained, the same with "resend":true: the office lacks what follows 1234
// (the station sends it again); or with "refused":"<why>" instead of "seq": the office refused
// the records of that id (another station already has the name). Collectors that share a
// subscription each see part of a station's records, so they acknowledge the records they hold
// one by one instead, not retained: {"station":..,"id":..,"held":[1235,1237]}.

// The health counts of one sensor on the bus.
struct sensor_health {
    QString address;
    int retries = 0;
    int timeouts = 0;
    int stray_lines = 0;
    int crc_failures = 0;
};

struct forward_status {
    QString station;
    QString station_id;
    qint64 last_seq = 0;
    QString state; // "online" or "offline"
    qint64 utc_seconds = 0;
    qint64 records = 0;
    int outbox = 0;
    QByteArray last_record; // the last queued record message, for its file, number and time
    QVector<sensor_health> sensors;
};

QByteArray record_message(const QString& station, const logged_record& record);
QByteArray status_message(const forward_status& status);
QByteArray last_will_message(const QString& station, const QString& station_id = QString());
// A queued record message as it is sent: under this station, with its id, number and the
// outbox's oldest number. Empty when the queued text is no JSON object.
QByteArray record_as_sent(const QByteArray& queued, const QString& station,
                          const QString& station_id, qint64 seq, qint64 first);

struct office_ack {
    QString station;
    QString id;
    qint64 seq = -1; // -1: none
    bool resend = false;
    QString refused;
    QVector<qint64> held; // acknowledged one by one
};
QByteArray office_ack_message(const office_ack& ack);
// False when the text is no acknowledgement.
bool read_office_ack(const QByteArray& text, office_ack* out);

// A record line's date and time fields as the recorder, remote loggers and imported files write
// them (invalid when they are none).
QDate read_record_date(const QString& text);
QTime read_record_time(const QString& text);

// The record's time in local time with its UTC offset, invalid when a remote source gave texts
// that are no date and time.
QDateTime record_time(const logged_record& record);
// ISO 8601 with the offset written out: 2023-12-12T10:20:30+01:00 (never "Z").
QString iso_time_with_offset(const QDateTime& time);
