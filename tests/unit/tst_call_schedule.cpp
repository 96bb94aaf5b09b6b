// The next-call rule on fixed "now"s (local time; the tests run with TZ=UTC).

#include "call_schedule.h"

#include <QtTest>

namespace {

// 2024-01-01 is a Monday.
QDateTime at(const char* text) {
    // A text that does not match this exact layout gives an invalid QDateTime, so each row must
    // keep it.
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Index 0 of the day mask is Monday, since "1000000" calls on 2024-01-01, and only the character
// '1' selects a day.
dialout_settings schedule(int type, const char* days, const char* time0 = "12:00:00",
                          const char* time1 = "12:00:00") {
    dialout_settings s;
    s.type = type;
    // The mask is read at seven positions with no length check, so every caller must pass at least
    // seven characters.
    for (int i = 0; i < 7; ++i)
        s.days[static_cast<size_t>(i)] = days[i] == '1';
    // An empty or malformed time text gives an invalid QTime, which the "without a time" and
    // "unreadable time0" rows rely on.
    s.time0 = QTime::fromString(QLatin1String(time0), QStringLiteral("hh:mm:ss"));
    s.time1 = QTime::fromString(QLatin1String(time1), QStringLiteral("hh:mm:ss"));
    return s;
}

} // namespace

// Needed so dialout_settings can be a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(dialout_settings)

class tst_call_schedule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void next_call_data() {
        QTest::addColumn<dialout_settings>("settings");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected"); // invalid: no call

        // Type 3 calls once on each selected day at time0. A "now" equal to the call time counts
        // as passed, so the next call is a week on.
        const dialout_settings monday_noon = schedule(3, "1000000");
        QTest::newRow("once daily, Monday before noon")
            << monday_noon << at("2024-01-01 11:00:00") << at("2024-01-01 12:00:00");
        QTest::newRow("once daily, Monday after noon: next Monday")
            << monday_noon << at("2024-01-01 13:00:00") << at("2024-01-08 12:00:00");
        QTest::newRow("once daily, at the call time: next week")
            << monday_noon << at("2024-01-01 12:00:00") << at("2024-01-08 12:00:00");
        // Sunday 23:59:59 moves on to the next Monday, so the search wraps from the last weekday
        // to the first.
        QTest::newRow("once daily, Sunday: the Monday of next week")
            << monday_noon << at("2024-01-07 23:59:59") << at("2024-01-08 12:00:00");
        // With Monday and Sunday selected, Tuesday 08:00 skips the unselected days up to Sunday
        // 2024-01-07.
        QTest::newRow("Monday and Sunday, on Tuesday: Sunday")
            << schedule(3, "1000001") << at("2024-01-02 08:00:00") << at("2024-01-07 12:00:00");
        QTest::newRow("once daily ignores time1")
            << schedule(3, "1111111", "20:00:00", "08:00:00") << at("2024-01-03 07:00:00")
            << at("2024-01-03 20:00:00");

        // Type 2 calls at both times on each selected day, and the earlier of the two comes first
        // whichever field holds it.
        const dialout_settings every_day_8_20 = schedule(2, "1111111", "08:00:00", "20:00:00");
        QTest::newRow("twice daily at 09:00: 20:00 the same day")
            << every_day_8_20 << at("2024-01-03 09:00:00") << at("2024-01-03 20:00:00");
        QTest::newRow("twice daily at 21:00: 08:00 the next day")
            << every_day_8_20 << at("2024-01-03 21:00:00") << at("2024-01-04 08:00:00");
        QTest::newRow("twice daily, the earlier time in time1")
            << schedule(2, "1111111", "20:00:00", "08:00:00") << at("2024-01-03 07:00:00")
            << at("2024-01-03 08:00:00");
        // An unreadable time0 leaves only time1: from Monday 07:00 the next call is Wednesday, the
        // only day in the mask, at 08:00.
        QTest::newRow("twice daily, an unreadable time0")
            << schedule(2, "0010000", "xx", "08:00:00") << at("2024-01-01 07:00:00")
            << at("2024-01-03 08:00:00");

        // Type 1 ignores days and calls at the next full hour, strictly later: 15:00 gives 16:00,
        // and 23:30 rolls over to midnight of the next date.
        const dialout_settings hourly = schedule(1, "0000000");
        QTest::newRow("hourly at 14:25")
            << hourly << at("2024-01-03 14:25:00") << at("2024-01-03 15:00:00");
        QTest::newRow("hourly at 23:30")
            << hourly << at("2024-01-03 23:30:00") << at("2024-01-04 00:00:00");
        QTest::newRow("hourly on the hour")
            << hourly << at("2024-01-03 15:00:00") << at("2024-01-03 16:00:00");

        // These rows cover each way to have no call: no selected day for types 2 and 3, types 0
        // and 7, and a once-daily schedule whose time is invalid.
        QTest::newRow("daily without a day")
            << schedule(3, "0000000") << at("2024-01-03 09:00:00") << QDateTime();
        QTest::newRow("twice daily without a day")
            << schedule(2, "0000000") << at("2024-01-03 09:00:00") << QDateTime();
        QTest::newRow("unknown type")
            << schedule(7, "1111111") << at("2024-01-03 09:00:00") << QDateTime();
        QTest::newRow("type 0") << schedule(0, "1111111") << at("2024-01-03 09:00:00")
                                << QDateTime();
        QTest::newRow("once daily without a time")
            << schedule(3, "1111111", "") << at("2024-01-03 09:00:00") << QDateTime();
    }
    // Each row is checked against both next_call_time and schedule_problem, so a new type or rule
    // must be kept in step in both.
    void next_call() {
        QFETCH(dialout_settings, settings);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        QCOMPARE(next_call_time(settings, now), expected);
        // A schedule without a call says why; one with a call has nothing to say.
        QCOMPARE(schedule_problem(settings).isEmpty(), expected.isValid());
    }

    void problems_say_why() {
        // The no-day text is fixed, and an unknown type's text names the number. Hourly needs no
        // day, so an empty mask is no problem for type 1.
        QCOMPARE(schedule_problem(schedule(3, "0000000")), QStringLiteral("no day is selected"));
        QVERIFY(schedule_problem(schedule(9, "1000000")).contains(QLatin1String("9")));
        QVERIFY(schedule_problem(schedule(1, "0000000")).isEmpty());
    }
};

QTEST_MAIN(tst_call_schedule)
#include "tst_call_schedule.moc"
