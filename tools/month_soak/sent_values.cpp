/*
 * Records what each simulated sensor address sent and checks logged values against it. heard
 * starts a measurement for each measure or concurrent command and fills it from the data replies
 * that follow. matches then searches those measurements, oldest first, but never one older than
 * the last one matched at that address.
 */
#include "sent_values.h"

#include "record_text.h"
#include "reply_match.h"

// The map keeps data indices in order, so the values of D0 come before those of D1 (three and
// three make six).
QVector<double> sent_values::measurement::values() const {
    QVector<double> all;
    for (const auto& [index, part] : data)
        all += part;
    return all;
}

void sent_values::heard(const QByteArray& command, const QByteArray& reply) {
    const command_shape shape = shape_of(command);
    std::deque<measurement>& list = by_address_[shape.address];
    if (shape.kind == command_shape::measure || shape.kind == command_shape::concurrent) {
        // Only the last `kept` measurements stay; the oldest is dropped first.
        list.push_back({++serial_, {}});
        while (list.size() > kept)
            list.pop_front();
        return;
    }
    if (shape.kind != command_shape::data || list.empty())
        return;
    QVector<double> parsed;
    // The first byte of the reply is the address. Only the first reply to an index is kept, so a
    // repeated request does not overwrite it.
    if (read_values(reply.mid(1), parsed) && !list.back().data.count(shape.index))
        list.back().data[shape.index] = parsed;
}

bool sent_values::matches(char address, const QVector<QByteArray>& logged) {
    bool any = false;
    for (const QByteArray& text : logged)
        any = any || text != "nan";
    if (!any)
        return true;
    const auto found = by_address_.find(address);
    if (found == by_address_.end())
        return false;
    // An equal serial is still allowed, so a record may take the last measurement again.
    const qint64 oldest = last_used_.count(address) ? last_used_[address] : 0;
    for (const measurement& m : found->second) {
        if (m.serial < oldest)
            continue;
        const QVector<double> sent = m.values();
        bool same = true;
        for (int i = 0; i < logged.size() && same; ++i)
            same = logged.at(i) == "nan" ||
                   (i < sent.size() && log_value_text(sent.at(i)) == logged.at(i));
        if (same) {
            last_used_[address] = m.serial;
            return true;
        }
    }
    return false;
}
