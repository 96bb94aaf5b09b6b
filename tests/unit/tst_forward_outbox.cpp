// The forwarding outbox on a real file system: what survives a restart, a torn last line, the
// bound, and the reclaiming of space.

#include "forward_outbox.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray message(int n, int padding = 0) {
    return "{\"record\":" + QByteArray::number(n) + ",\"pad\":\"" + QByteArray(padding, 'x') +
           "\"}";
}

// An outbox in a temporary folder, with what it prints collected.
struct outbox_rig {
    QTemporaryDir dir;
    manual_clock clock;
    QStringList printed;
    std::unique_ptr<forward_outbox> box;

    explicit outbox_rig(outbox_limits limits = {}) { reopen(limits); }
    void reopen(outbox_limits limits = {}) {
        box.reset();
        box = std::make_unique<forward_outbox>(
            dir.path() + QStringLiteral("/Outbox"), limits,
            [this](const QString& t) { printed << t; }, clock);
        QVERIFY(box->open());
    }
    QString path(const QString& name) const {
        return dir.path() + QStringLiteral("/Outbox/") + name;
    }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void append_raw(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(bytes);
    }
    // The messages waiting, in order.
    QList<QByteArray> waiting() const {
        QList<QByteArray> found;
        forward_outbox::entry e;
        while (box->next_after(e.seq, &e))
            found << e.message;
        return found;
    }
    QList<qint64> waiting_seqs() const {
        QList<qint64> found;
        forward_outbox::entry e;
        while (box->next_after(e.seq, &e))
            found << e.seq;
        return found;
    }
};

} // namespace

class tst_forward_outbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void records_wait_in_order_across_a_restart() {
        outbox_rig rig;
        for (int i = 0; i < 3; ++i)
            QVERIFY(rig.box->append("st1", message(i)));
        rig.box->flush();
        rig.reopen();
        QCOMPARE(rig.box->length(), 3);
        QCOMPARE(rig.waiting(), (QList<QByteArray>{message(0), message(1), message(2)}));
        forward_outbox::entry e;
        QVERIFY(rig.box->next_after(0, &e));
        QCOMPARE(e.station, QByteArray("st1"));
    }

    void acknowledged_records_are_not_sent_again_after_a_restart() {
        outbox_rig rig;
        for (int i = 0; i < 4; ++i)
            rig.box->append("st1", message(i));
        const QList<qint64> seqs = rig.waiting_seqs();
        rig.box->mark_delivered(seqs.at(0));
        rig.box->mark_delivered(seqs.at(2));
        rig.box->mark_delivered(seqs.at(2)); // a second acknowledgement changes nothing
        rig.box->flush();
        rig.reopen();
        QCOMPARE(rig.waiting(), (QList<QByteArray>{message(1), message(3)}));
        // New records come after them, with numbers of their own.
        rig.box->append("st1", message(4));
        const QList<qint64> now = rig.waiting_seqs();
        QCOMPARE(now.size(), 3);
        QVERIFY(now.at(2) > seqs.at(3));
    }

    void a_torn_last_line_is_cut_off_data() {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("waiting");
        QTest::newRow("record without its line end")
            << "records.log" << QByteArray("3 st1 {\"rec") << 2;
        QTest::newRow("zeros after a power cut") << "records.log" << QByteArray(40, '\0') << 2;
        QTest::newRow("a message with a key twice")
            << "records.log" << QByteArray("3 st1 {\"a\":[1],\"a\":2}\n") << 2;
        QTest::newRow("acknowledgement without its line end")
            << "acked.log" << QByteArray("1") << 2;
    }
    void a_torn_last_line_is_cut_off() {
        QFETCH(QString, journal);
        QFETCH(QByteArray, tail);
        QFETCH(int, waiting);
        outbox_rig rig;
        rig.box->append("st1", message(0));
        rig.box->append("st1", message(1));
        rig.box->flush();
        rig.box.reset();
        rig.append_raw(journal, tail);
        rig.printed.clear();
        rig.reopen();
        QCOMPARE(rig.box->length(), waiting);
        QVERIFY(!rig.read(journal).endsWith(tail));
        if (journal == QLatin1String("records.log"))
            QVERIFY2(
                rig.printed.join(QLatin1Char('\n')).contains(QLatin1String("unfinished record")),
                qPrintable(rig.printed.join(QLatin1Char('\n'))));
        // What follows is whole again: the next record and acknowledgement read back.
        rig.box->append("st1", message(2));
        const QList<qint64> seqs = rig.waiting_seqs();
        rig.box->mark_delivered(seqs.first());
        rig.box->flush();
        rig.reopen();
        QCOMPARE(rig.waiting(), (QList<QByteArray>{message(1), message(2)}));
    }

    void the_bound_drops_the_oldest_and_says_so() {
        outbox_rig rig(outbox_limits{3, 1 << 20});
        for (int i = 0; i < 6; ++i)
            QVERIFY(rig.box->append("st1", message(i)));
        QCOMPARE(rig.box->length(), 3);
        QCOMPARE(rig.waiting(), (QList<QByteArray>{message(3), message(4), message(5)}));
        // One line now, the count of further drops at most once a minute.
        QCOMPARE(rig.printed.size(), 1);
        QVERIFY2(rig.printed.first().contains(QLatin1String("outbox is full")),
                 qPrintable(rig.printed.first()));
        rig.clock.advance(61000);
        rig.box->flush();
        QCOMPARE(rig.printed.size(), 2);
        QVERIFY2(rig.printed.last().contains(QLatin1String("dropped 2 record(s)")),
                 qPrintable(rig.printed.last()));
        rig.reopen(outbox_limits{3, 1 << 20});
        QCOMPARE(rig.box->length(), 3);
    }

    // Every dropped record is counted in exactly one line, also those dropped just before the
    // recorder stops; the stop says what still waits.
    void drop_reports_add_up_to_the_records_dropped() {
        outbox_rig rig(outbox_limits{10, 1 << 20});
        for (int i = 0; i < 23; ++i) {
            QVERIFY(rig.box->append("st1", message(i)));
            rig.clock.advance(7000);
            rig.box->flush();
        }
        rig.box->report_at_stop();
        int reported = 0;
        int total_line = 0;
        const QRegularExpression dropped(
            QStringLiteral("dropped (\\d+) record\\(s\\).*\\((\\d+) since"));
        for (const QString& line : qAsConst(rig.printed)) {
            const QRegularExpressionMatch m = dropped.match(line);
            if (m.hasMatch()) {
                reported += m.captured(1).toInt();
                total_line = m.captured(2).toInt();
            }
        }
        QCOMPARE(reported, 13);
        QCOMPARE(total_line, 13);
        QVERIFY2(rig.printed.last().contains(QLatin1String("10 record(s) wait in the outbox")),
                 qPrintable(rig.printed.join(QLatin1Char('\n'))));
    }

    // The office acknowledges the highest number it holds: numbers never go back, also when the
    // outbox was empty in between, or the office knows numbers of an outbox that was deleted.
    void numbers_grow_across_an_empty_outbox() {
        outbox_rig rig;
        for (int i = 0; i < 3; ++i)
            rig.box->append("st1", message(i));
        QCOMPARE(rig.box->first_waiting(), 1);
        QCOMPARE(rig.box->mark_delivered_through(2), 2);
        QCOMPARE(rig.box->first_waiting(), 3);
        QCOMPARE(rig.box->mark_delivered_through(3), 1);
        rig.box->flush();
        QCOMPARE(rig.read(QStringLiteral("records.log")), QByteArray());
        rig.reopen();
        rig.box->append("st1", message(3));
        QCOMPARE(rig.waiting_seqs(), QList<qint64>{4});
        QCOMPARE(rig.box->first_waiting(), 4);

        rig.box->append("st1", message(4));
        rig.box->renumber_after(500);
        QCOMPARE(rig.waiting_seqs(), (QList<qint64>{501, 502}));
        QCOMPARE(rig.waiting(), (QList<QByteArray>{message(3), message(4)}));
        rig.reopen();
        QCOMPARE(rig.waiting_seqs(), (QList<qint64>{501, 502}));
        rig.box->append("st1", message(5));
        QCOMPARE(rig.box->next_seq(), 504);
    }

    void the_bound_counts_bytes_too() {
        outbox_rig rig(outbox_limits{1000, 3000});
        for (int i = 0; i < 5; ++i)
            rig.box->append("st1", message(i, 1000));
        QCOMPARE(rig.box->length(), 2);
        QCOMPARE(rig.waiting().first(), message(3, 1000));
    }

    void an_empty_outbox_empties_its_files() {
        outbox_rig rig;
        for (int i = 0; i < 3; ++i)
            rig.box->append("st1", message(i));
        for (qint64 seq : rig.waiting_seqs())
            rig.box->mark_delivered(seq);
        rig.box->flush();
        QCOMPARE(rig.read(QStringLiteral("records.log")), QByteArray());
        QCOMPARE(rig.read(QStringLiteral("acked.log")), QByteArray("3\n")); // the last number
    }

    void space_is_reclaimed_while_records_wait() {
        outbox_rig rig;
        for (int i = 0; i < 200; ++i)
            rig.box->append("st1", message(i, 10000));
        const QList<qint64> seqs = rig.waiting_seqs();
        for (int i = 0; i < 150; ++i)
            rig.box->mark_delivered(seqs.at(i));
        rig.box->flush();
        QVERIFY(rig.read(QStringLiteral("records.log")).size() < 60 * 10100);
        QCOMPARE(rig.read(QStringLiteral("acked.log")), QByteArray()); // the last still waits
        rig.box->append("st1", message(200));
        rig.reopen();
        const QList<QByteArray> waiting = rig.waiting();
        QCOMPARE(waiting.size(), 51);
        QCOMPARE(waiting.first(), message(150, 10000));
        QCOMPARE(waiting.at(49), message(199, 10000));
        QCOMPARE(waiting.last(), message(200));
    }

    // Emptying stops between the two files when the recorder is killed: the acknowledgements
    // of the records that are gone remain, and must not be taken for the new records'.
    void numbers_named_by_old_acknowledgements_are_not_reused() {
        outbox_rig rig;
        rig.box.reset();
        QDir().mkpath(rig.dir.path() + QStringLiteral("/Outbox"));
        rig.append_raw(QStringLiteral("acked.log"), "1\n2\n3\n");
        rig.reopen();
        rig.box->append("st1", message(7));
        rig.box->flush();
        rig.reopen();
        QCOMPARE(rig.waiting(), QList<QByteArray>{message(7)});
    }

    // Record numbers travel in JSON, exact up to 2^53: a spoiled acknowledgement journal with a
    // larger number must not push the new records' numbers where they can't be read back or
    // sent (the record was dropped as unreadable).
    void a_number_beyond_what_json_carries_is_not_taken_data() {
        QTest::addColumn<QByteArray>("acked");
        QTest::addColumn<qint64>("first");
        QTest::newRow("18 digits") << QByteArray("999999999999999999\n") << qint64(1);
        QTest::newRow("2^53") << QByteArray("9007199254740992\n") << qint64(1);
        QTest::newRow("just below 2^53")
            << QByteArray("9007199254740990\n") << qint64(9007199254740991);
    }
    void a_number_beyond_what_json_carries_is_not_taken() {
        QFETCH(QByteArray, acked);
        QFETCH(qint64, first);
        outbox_rig rig;
        rig.box.reset();
        rig.append_raw(QStringLiteral("acked.log"), acked);
        rig.reopen();
        rig.box->append("st1", message(1));
        rig.box->flush();
        QCOMPARE(rig.waiting_seqs(), QList<qint64>{first});
        rig.reopen();
        QCOMPARE(rig.waiting(), QList<QByteArray>{message(1)});
        QVERIFY2(rig.printed.isEmpty(), qPrintable(rig.printed.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(tst_forward_outbox)
#include "tst_forward_outbox.moc"
