// Record times in local time and in UTC on the test clock, in Europe/Berlin: the interval grid
// is laid in the time the records are written in, so hourly records fall on the full hour in
// local time too, and the days summer time begins and ends neither repeat a record nor send
// the UTC time column backwards.

#include "core_driver.h"
#include "status_texts.h"
#include "test_home.h"

#include <QtTest>

#include <ctime>

namespace {

// Seconds since 1970 of a UTC date and time.
qint64 utc(int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

void set_zone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

// The date and time fields of every record line: "27 Oct 2024, 02:00:00".
QStringList record_times(const QByteArray& log) {
    QStringList times;
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 3 && !line.startsWith("Record"))
            times << QString::fromLatin1(fields.at(1) + ',' + fields.at(2));
    }
    return times;
}

// A record's date and time read as UTC (in local time 02:00 on the day summer time begins
// does not exist).
QDateTime utc_stamp(const QString& text) {
    const QStringList parts = text.split(QStringLiteral(", "));
    return QDateTime(QDate::fromString(parts.value(0), QStringLiteral("d MMM yyyy")),
                     QTime::fromString(parts.value(1), QStringLiteral("HH:mm:ss")), Qt::UTC);
}

// Every record number in order.
QList<int> record_numbers(const QByteArray& log) {
    QList<int> numbers;
    for (const QByteArray& line : log.split('\n'))
        if (!line.isEmpty() && line.at(0) >= '0' && line.at(0) <= '9')
            numbers << line.left(line.indexOf(',')).toInt();
    return numbers;
}

} // namespace

class tst_log_time_zones : public QObject {
    Q_OBJECT

    QByteArray zone_before_;

private Q_SLOTS:
    void initTestCase() {
        zone_before_ = qgetenv("TZ");
        set_zone("Europe/Berlin");
        // The zone database must know the rules, or every case below tests nothing.
        QCOMPARE(QDateTime::fromSecsSinceEpoch(utc(2024, 7, 1, 12), Qt::LocalTime).offsetFromUtc(),
                 7200);
    }
    void cleanupTestCase() { set_zone(zone_before_.constData()); }
    void init() { set_zone("Europe/Berlin"); }

    void grid_points_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("local");
        QTest::addColumn<qint64>("next");
        const QByteArray berlin = "Europe/Berlin";
        // Summer time ends 27 Oct 2024 01:00 UTC: 03:00 CEST becomes 02:00 CET.
        QTest::newRow("02:00 CEST -> 02:00 CET")
            << berlin << utc(2024, 10, 27, 0) << 3600 << true << utc(2024, 10, 27, 1);
        QTest::newRow("02:59:59 CEST -> 02:00 CET")
            << berlin << utc(2024, 10, 27, 0, 59, 59) << 3600 << true << utc(2024, 10, 27, 1);
        QTest::newRow("02:00 CET -> 03:00 CET")
            << berlin << utc(2024, 10, 27, 1) << 3600 << true << utc(2024, 10, 27, 2);
        QTest::newRow("half hours across the end")
            << berlin << utc(2024, 10, 27, 0, 45) << 1800 << true << utc(2024, 10, 27, 1);
        // Summer time begins 31 Mar 2024 01:00 UTC: 02:00 CET becomes 03:00 CEST.
        QTest::newRow("01:00 CET -> 03:00 CEST")
            << berlin << utc(2024, 3, 31, 0) << 3600 << true << utc(2024, 3, 31, 1);
        // A grid point an interval or more past the change: the next local reading on the grid
        // in the new offset, not the UTC grid.
        QTest::newRow("local midnight across the end")
            << berlin << utc(2024, 10, 26, 22, 0, 30) << 86400 << true << utc(2024, 10, 27, 23);
        QTest::newRow("local midnight across the start")
            << berlin << utc(2024, 3, 30, 23, 0, 30) << 86400 << true << utc(2024, 3, 31, 22);
        QTest::newRow("two hours over the skipped 02:00")
            << berlin << utc(2024, 3, 30, 23, 0, 30) << 7200 << true << utc(2024, 3, 31, 2);
        QTest::newRow("local midnight in summer")
            << berlin << utc(2024, 7, 1, 12) << 86400 << true << utc(2024, 7, 1, 22);
        QTest::newRow("UTC grid ignores the zone")
            << berlin << utc(2024, 10, 27, 0, 59, 59) << 3600 << false << utc(2024, 10, 27, 1);
        QTest::newRow("UTC midnight")
            << berlin << utc(2024, 7, 1, 12) << 86400 << false << utc(2024, 7, 2, 0);
        // Half-hour offsets: on the local hour, which is half past in UTC.
        QTest::newRow("India local hour") << QByteArray("Asia/Kolkata") << utc(2024, 1, 5, 10)
                                          << 3600 << true << utc(2024, 1, 5, 10, 30);
        QTest::newRow("India UTC hour") << QByteArray("Asia/Kolkata") << utc(2024, 1, 5, 10) << 3600
                                        << false << utc(2024, 1, 5, 11);
        QTest::newRow("minute grid is the same in both")
            << QByteArray("Asia/Kolkata") << utc(2024, 1, 5, 10, 0, 35) << 60 << true
            << utc(2024, 1, 5, 10, 1);
    }
    void grid_points() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, now);
        QFETCH(int, interval);
        QFETCH(bool, local);
        QFETCH(qint64, next);
        set_zone(zone.constData());
        QCOMPARE(next_grid_point(now, interval, local), next);
    }

    // A whole day of hourly records, with summer time beginning or ending in it.
    void day_of_hourly_records_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("until");
        QTest::addColumn<bool>("utc_times");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("two_oclock"); // records stamped 02:00:00 on the day of the change
        // Started at 23:30 local (the first record at once, then every full hour), until 23:00
        // local the next day: 25 hours in autumn, 23 in spring.
        const qint64 autumn = utc(2024, 10, 26, 21, 30); // 23:30 CEST
        const qint64 autumn_end = utc(2024, 10, 27, 22); // 23:00 CET
        const qint64 spring = utc(2024, 3, 30, 22, 30);  // 23:30 CET
        const qint64 spring_end = utc(2024, 3, 31, 21);  // 23:00 CEST
        QTest::newRow("autumn, local")
            << autumn << autumn_end << false << 26 << "26 Oct 2024, 23:30:00"
            << "27 Oct 2024, 23:00:00" << 2;
        QTest::newRow("autumn, UTC")
            << autumn << autumn_end << true << 26 << "26 Oct 2024, 21:30:00"
            << "27 Oct 2024, 22:00:00" << 1;
        QTest::newRow("spring, local")
            << spring << spring_end << false << 24 << "30 Mar 2024, 23:30:00"
            << "31 Mar 2024, 23:00:00" << 0;
        QTest::newRow("spring, UTC")
            << spring << spring_end << true << 24 << "30 Mar 2024, 22:30:00"
            << "31 Mar 2024, 21:00:00" << 1;
    }
    void day_of_hourly_records() {
        QFETCH(qint64, from);
        QFETCH(qint64, until);
        QFETCH(bool, utc_times);
        QFETCH(int, records);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, two_oclock);
        test_home home;
        core_driver drv;
        drv.clock.set_utc_ms(from * 1000);
        drv.core.CommMode = 2; // no link: an empty program records at once
        drv.core.LogInterval = 3600;
        drv.core.RecordUTC = utc_times ? 1 : 0;
        drv.core.set_log_file_name(QStringLiteral("day.csv"));
        drv.core.start_stop_logging(1);
        QVERIFY(drv.run_until([&] { return drv.core.record_counter() == 1; }, 100));
        while (drv.access.next_log_time() <= until) {
            const int before = drv.core.record_counter();
            drv.clock.advance(drv.access.next_log_time() * 1000 - drv.clock.utc_ms());
            QVERIFY(drv.run_until([&] { return drv.core.record_counter() > before; }, 100));
        }
        const QByteArray log = home.read(QStringLiteral("LOG/day.csv"));
        const QStringList times = record_times(log);
        QCOMPARE(times.size(), records);
        QCOMPARE(times.first(), first);
        QCOMPARE(times.last(), last);
        // In local time the hour after 02:00 CEST is 02:00 CET again, and in spring 02:00 is
        // never on the clock; UTC has each hour once.
        QCOMPARE(int(times.count(last.left(11) + QStringLiteral(", 02:00:00"))), two_oclock);

        const QList<int> numbers = record_numbers(log);
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers.at(i), i); // none repeated, none skipped
        for (int i = 1; i < times.size(); ++i)
            QVERIFY2(times.at(i).endsWith(QLatin1String(":00:00")), qPrintable(times.at(i)));
        if (utc_times) { // strictly forward
            for (int i = 1; i < times.size(); ++i)
                QVERIFY2(utc_stamp(times.at(i)) > utc_stamp(times.at(i - 1)),
                         qPrintable(times.at(i)));
        }
    }

    // The other time texts follow the same setting: the date and time columns, new file names.
    void time_texts_follow_the_setting_data() {
        QTest::addColumn<bool>("utc_times");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QString>("date_column");
        QTest::addColumn<QString>("time_column");
        QTest::newRow("local") << false << "20241027_0230.csv"
                               << "Sun, 27 Oct 2024"
                               << "02:30:00";
        QTest::newRow("UTC") << true << "20241027_0030.csv"
                             << "Sun, 27 Oct 2024"
                             << "00:30:00";
    }
    void time_texts_follow_the_setting() {
        QFETCH(bool, utc_times);
        QFETCH(QString, file_name);
        QFETCH(QString, date_column);
        QFETCH(QString, time_column);
        test_home home;
        core_driver drv;
        const qint64 t = utc(2024, 10, 27, 0, 30); // 02:30 CEST, the first of the two
        drv.clock.set_utc_ms(t * 1000);
        drv.core.RecordUTC = utc_times ? 1 : 0;
        drv.core.set_log_file_name(QStringLiteral("x.csv"));
        drv.core.new_log_file_name();
        QCOMPARE(drv.core.log_file_name(), file_name);
        QCOMPARE(time_text(t, time_kind::date, drv.core.RecordUTC.load() != 0), date_column);
        QCOMPARE(time_text(t, time_kind::clock, drv.core.RecordUTC.load() != 0), time_column);
    }
};

QTEST_GUILESS_MAIN(tst_log_time_zones)
#include "tst_log_time_zones.moc"
