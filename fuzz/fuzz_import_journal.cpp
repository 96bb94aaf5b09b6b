// importjournal.xml, what the import folder took from each file: read (a record left being
// logged settled by its log's size), written back and read again, and what a file then needs.
// Checked: the offsets read are never negative nor the fingerprint longer than the bytes it
// covers, nothing is left being logged, and what is written reads back as the same entries.

#include "fuzz_support.h"
#include "import_journal.h"

namespace {

bool same(const journal_entry& a, const journal_entry& b) {
    return a.path == b.path && a.size == b.size && a.modified == b.modified && a.head == b.head &&
           a.hash == b.hash && a.offset == b.offset && a.line == b.line && a.taken == b.taken &&
           a.next == b.next;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz_bytes(data, size);
    const QString path = fuzz_scratch() + QStringLiteral("/importjournal.xml");
    FUZZ_CHECK(fuzz_write(path, bytes));
    import_journal journal(path);
    journal.load();
    for (const journal_entry& e : journal.entries()) {
        FUZZ_CHECK(!e.path.isEmpty());
        FUZZ_CHECK(e.offset >= 0 && e.line >= 0);
        FUZZ_CHECK(e.head >= 0 && e.head <= journal_head_bytes);
        FUZZ_CHECK(e.next < 0);
        FUZZ_CHECK(journal.find(e.path) == &e);
        // Any file's beginning: a need, never a crash.
        need_of(&e, bytes.left(journal_head_bytes), size);
    }
    const QString written = fuzz_scratch() + QStringLiteral("/importjournal-written.xml");
    import_journal copy(written);
    for (const journal_entry& e : journal.entries())
        copy.put(e);
    FUZZ_CHECK(copy.save() == 0);
    import_journal again(written);
    FUZZ_CHECK(again.load());
    FUZZ_CHECK(again.entries().size() == journal.entries().size());
    for (int i = 0; i < journal.entries().size(); ++i)
        FUZZ_CHECK(same(again.entries().at(i), journal.entries().at(i)));
    return 0;
}
