#pragma once

#include "record_message.h"

#include <QString>

#include <map>
#include <vector>

// What the office holds of each station's numbered records, and the acknowledgements that
// follow from it. A station numbers its records and keeps each until the office acknowledges
// the highest number it holds without a gap; each record also names the oldest number the
// station still holds, so a gap the station's outbox bound made is skipped. Records are taken
// strictly in order: one beyond a gap is left for the station to send again after the gap is
// filled, so the office log keeps the station's order. A gap the station does not fill by
// itself (a broker that lost its queue, a collector killed after the broker handed it records)
// is asked for again with a resend request, at most every resend_interval_ms.
//
// Plain logic on one thread; time comes in as milliseconds.
class delivery_tracker {
public:
    enum verdict { take, copy, later };

    // A record numbered seq; first: the oldest number its station still holds.
    verdict on_record(const QString& station, const QString& id, qint64 seq, qint64 first,
                      qint64 now_ms);
    // The record taken (written, or known from before): the office holds it.
    void taken(const QString& station, qint64 seq);
    // A station's status: the last number it queued, how many wait, whether it is online.
    void on_status(const QString& station, const QString& id, qint64 last_seq, int waiting,
                   bool online, qint64 now_ms);
    // Acknowledgements and resend requests due now (a resend request for a station that went
    // quiet while it holds records the office lacks).
    std::vector<office_ack> take_due(qint64 now_ms);

    qint64 held(const QString& station) const; // -1: nothing known yet

    static constexpr qint64 resend_interval_ms = 30000;
    // A station that sends nothing for this long while the office lacks some of its records is
    // asked for them (its records may still be on their way through the broker before).
    static constexpr qint64 quiet_ms = 5000;

private:
    struct station_state {
        QString id;
        qint64 held = -1;
        bool ack_due = false;
        bool resend_due = false;
        qint64 last_heard_ms = 0;
        qint64 last_resend_ms = -resend_interval_ms;
        qint64 status_seq = 0;
        int status_waiting = 0;
        bool online = false;
    };
    std::map<QString, station_state> stations_;
};
