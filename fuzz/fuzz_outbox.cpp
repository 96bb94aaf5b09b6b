// The forwarding outbox as the recorder finds it at start: records.log and acked.log, left by
// an earlier run, a crash in the middle of a write, or a hand. The input is records.log, then a
// line "--acked--", then acked.log. Checked: every record waiting can be read back; what waits
// after a delivery, an append and a flush is what a second opening of the files finds; numbers
// only grow.

#include "forward_outbox.h"
#include "fuzz_support.h"

#include <vector>

namespace {

std::vector<forward_outbox::entry> waiting(forward_outbox& outbox) {
    std::vector<forward_outbox::entry> entries;
    forward_outbox::entry e;
    for (qint64 seq = 0; outbox.next_after(seq, &e); seq = e.seq) {
        FUZZ_CHECK(e.seq > seq);
        entries.push_back(e);
    }
    FUZZ_CHECK(int(entries.size()) == outbox.length());
    return entries;
}

bool same_entries(const std::vector<forward_outbox::entry>& a,
                  const std::vector<forward_outbox::entry>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].seq != b[i].seq || a[i].station != b[i].station || a[i].message != b[i].message)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz_bytes(data, size);
    const QByteArray separator = "--acked--\n";
    const int cut = bytes.indexOf(separator);
    const QString folder = fuzz_scratch() + QStringLiteral("/outbox");
    fuzz_empty_folder(folder);
    FUZZ_CHECK(
        fuzz_write(folder + QStringLiteral("/records.log"), cut < 0 ? bytes : bytes.left(cut)));
    if (cut >= 0)
        FUZZ_CHECK(
            fuzz_write(folder + QStringLiteral("/acked.log"), bytes.mid(cut + separator.size())));

    const outbox_limits limits{50, 64 * 1024};
    std::vector<forward_outbox::entry> expected;
    qint64 next = 0;
    {
        forward_outbox outbox(folder, limits, [](const QString&) {});
        FUZZ_CHECK(outbox.open());
        expected = waiting(outbox);
        FUZZ_CHECK(outbox.first_waiting() ==
                   (expected.empty() ? outbox.next_seq() : expected.front().seq));
        if (!expected.empty()) {
            FUZZ_CHECK(outbox.mark_delivered(expected.front().seq));
            FUZZ_CHECK(!outbox.mark_delivered(expected.front().seq));
            expected.erase(expected.begin());
        }
        const qint64 seq = outbox.next_seq();
        FUZZ_CHECK(outbox.append("st-1", "{\"line\":\"1,2024-01-05,10:00:00,1.5\"}"));
        while (int(expected.size()) >= limits.max_records)
            expected.erase(expected.begin());
        expected.push_back({seq, "st-1", "{\"line\":\"1,2024-01-05,10:00:00,1.5\"}"});
        outbox.flush();
        FUZZ_CHECK(same_entries(expected, waiting(outbox)));
        next = outbox.next_seq();
    }
    {
        forward_outbox again(folder, limits, [](const QString&) {});
        FUZZ_CHECK(again.open());
        FUZZ_CHECK(same_entries(expected, waiting(again)));
        FUZZ_CHECK(again.next_seq() == next);
        // Everything delivered: empty files, and the numbers go on.
        again.mark_delivered_through(next);
        again.flush();
        FUZZ_CHECK(again.length() == 0 && again.next_seq() == next);
    }
    forward_outbox emptied(folder, limits, [](const QString&) {});
    FUZZ_CHECK(emptied.open() && emptied.length() == 0 && emptied.next_seq() == next);
    return 0;
}
