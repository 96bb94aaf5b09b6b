#pragma once

#include <QByteArray>
#include <deque>
#include <optional>

// What the bus sends, in order, with the time each character is due. Lines follow one another
// on the wire: a line starts when it is asked for or when the one before has ended, whichever
// is later. With a character delay d, character i of a line is due at start + (i + 1) * d
// (the moment it has been sent), so a 7-character reply at 1200 baud ends 58 ms after it began.
class output_queue {
public:
    // Queues bytes to start no earlier than earliest_ms. drop_after: when the last byte has
    // gone out, the connection is to be closed.
    // interruptible: what is not sent yet goes when interrupt() is called (a babbling sensor
    // falls silent at the next command on the bus).
    void append(const QByteArray& bytes, qint64 earliest_ms, double char_delay_ms,
                bool drop_after = false, bool interruptible = false);
    // Drops the unsent rest of interruptible lines.
    void interrupt(qint64 now_ms);
    // The bytes due by now_ms. Stops after a line marked drop_after, setting drop.
    QByteArray take_due(qint64 now_ms, bool& drop);
    // When the next byte (or drop) is due; nothing when the queue is empty.
    std::optional<qint64> next_due_ms() const;
    bool empty() const { return lines_.empty(); }

private:
    struct timed_line {
        QByteArray bytes;
        qint64 start_ms = 0;
        double char_delay_ms = 0;
        int sent = 0;
        bool drop_after = false;
        bool interruptible = false;

        qint64 due_ms(int index) const;
    };

    std::deque<timed_line> lines_;
    qint64 tail_end_ms_ = 0; // when the last queued line has been sent
};
