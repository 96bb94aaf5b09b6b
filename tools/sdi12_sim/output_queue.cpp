/*
 * Schedules outgoing lines back to back on a simulated wire. append places each line after
 * tail_end_ms_, take_due releases the characters whose time has come and pops finished lines, and
 * interrupt trims interruptible lines and recomputes the tail. Only the front line can be partly
 * sent, since take_due advances sent only there.
 */
#include "output_queue.h"

#include <QtGlobal>
#include <cmath>

qint64 output_queue::timed_line::due_ms(int index) const {
    // With 8.33 ms per character and a start of 100, character 0 is due at 108 and character 6 at
    // 158.
    return start_ms + std::llround((index + 1) * char_delay_ms);
}

void output_queue::append(const QByteArray& bytes, qint64 earliest_ms, double char_delay_ms,
                          bool drop_after, bool interruptible) {
    timed_line line;
    line.bytes = bytes;
    // A line asked for before the previous one ends waits for it; a negative delay counts as zero,
    // so all its bytes are due at start.
    line.start_ms = qMax(earliest_ms, tail_end_ms_);
    line.char_delay_ms = qMax(0.0, char_delay_ms);
    line.drop_after = drop_after;
    line.interruptible = interruptible;
    tail_end_ms_ = line.start_ms + std::llround(bytes.size() * line.char_delay_ms);
    lines_.push_back(line);
}

void output_queue::interrupt(qint64 now_ms) {
    bool cut = false;
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (!it->interruptible) {
            ++it;
            continue;
        }
        cut = true;
        // A line already begun keeps exactly what went out, since sent bytes cannot be recalled;
        // an untouched line is removed whole.
        if (it->sent > 0) {
            it->bytes.truncate(it->sent);
            ++it;
        } else {
            it = lines_.erase(it);
        }
    }
    if (!cut)
        return;
    // What follows starts no earlier than now; the tail ends with the last line kept.
    tail_end_ms_ = now_ms;
    for (const timed_line& line : lines_)
        tail_end_ms_ = qMax(tail_end_ms_,
                            line.start_ms + std::llround(line.bytes.size() * line.char_delay_ms));
}

QByteArray output_queue::take_due(qint64 now_ms, bool& drop) {
    QByteArray out;
    drop = false;
    while (!lines_.empty()) {
        timed_line& line = lines_.front();
        while (line.sent < line.bytes.size() && line.due_ms(line.sent) <= now_ms)
            out.append(line.bytes.at(line.sent++));
        // A fully sent line, including an empty one such as a bare drop, is still held until its
        // start time has passed.
        if (line.sent < line.bytes.size() || line.start_ms > now_ms)
            break;
        const bool drop_here = line.drop_after;
        lines_.pop_front();
        if (drop_here) {
            drop = true;
            break;
        }
    }
    return out;
}

std::optional<qint64> output_queue::next_due_ms() const {
    if (lines_.empty())
        return std::nullopt;
    const timed_line& line = lines_.front();
    // For an empty or fully sent line the start time is what is due, so a drop-only line still
    // wakes the driver.
    return line.sent < line.bytes.size() ? line.due_ms(line.sent) : line.start_ms;
}
