/*
 * Keeps one station_state per station name, created on first mention. on_record judges a record
 * against held, the highest number taken without a gap, and taken moves held on. on_status stores
 * the station's own counts, and take_due turns the due flags into office_ack entries and clears
 * them.
 */
#include "delivery_tracker.h"

delivery_tracker::verdict delivery_tracker::on_record(const QString& station, const QString& id,
                                                      qint64 seq, qint64 first, qint64 now_ms) {
    station_state& s = stations_[station];
    s.id = id;
    s.last_heard_ms = now_ms;
    s.online = true;
    // Numbers before first are gone from the station: delivered, or dropped by its bound.
    if (first > 0 && first - 1 > s.held)
        s.held = first - 1;
    // A station seen for the first time has its first record taken whatever its number; e.g. seq
    // 42 with first 0 sets held to 41.
    if (s.held < 0)
        s.held = seq - 1;
    if (seq <= s.held) {
        s.ack_due = true; // tells a station that sent it again where the office stands
        return copy;
    }
    if (seq == s.held + 1)
        return take;
    if (now_ms - s.last_resend_ms >= resend_interval_ms)
        s.resend_due = true;
    return later;
}

void delivery_tracker::taken(const QString& station, qint64 seq) {
    station_state& s = stations_[station];
    if (seq > s.held) {
        s.held = seq;
        s.ack_due = true;
    }
}

void delivery_tracker::on_status(const QString& station, const QString& id, qint64 last_seq,
                                 int waiting, bool online, qint64 now_ms) {
    station_state& s = stations_[station];
    // A status from another id leaves the counts alone; online is set either way.
    if (s.id.isEmpty() || s.id == id) {
        s.id = id;
        s.status_seq = last_seq;
        s.status_waiting = waiting;
    }
    s.online = online;
    if (s.last_heard_ms == 0)
        s.last_heard_ms = now_ms; // give records already on their way time to arrive
}

std::vector<office_ack> delivery_tracker::take_due(qint64 now_ms) {
    std::vector<office_ack> due;
    for (auto& [name, s] : stations_) {
        const bool lacking = s.online && s.status_waiting > 0 && s.status_seq > s.held;
        if (lacking && now_ms - s.last_heard_ms >= quiet_ms &&
            now_ms - s.last_resend_ms >= resend_interval_ms)
            s.resend_due = true;
        if (s.id.isEmpty() || (!s.ack_due && !s.resend_due))
            continue;
        office_ack ack;
        ack.station = name;
        ack.id = s.id;
        ack.seq = qMax<qint64>(s.held, 0);
        // A resend request goes out even before anything is held, with seq 0.
        if (s.ack_due && s.held >= 0)
            due.push_back(ack);
        if (s.resend_due) {
            ack.resend = true;
            due.push_back(ack);
            s.last_resend_ms = now_ms;
        }
        s.ack_due = false;
        s.resend_due = false;
    }
    return due;
}

qint64 delivery_tracker::held(const QString& station) const {
    const auto it = stations_.find(station);
    return it == stations_.end() ? -1 : it->second.held;
}
