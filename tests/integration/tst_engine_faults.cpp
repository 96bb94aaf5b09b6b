// Every logged value is the value its own sensor sent: the logging program against the bus
// simulator's faulty sensors, on the manual clock. Each fault gives the right values in the right
// columns, or "nan", never a value from another reply.

#include "sim_bus_rig.h"
#include "sim_test_bus.h"
#include "status_texts.h"

#include <QtTest>

namespace {

// Sensor 1 (fixed 12.5) and sensor 2 (fixed 20.25, 30.5) with the faults of the row; both are
// read by M, a wait for the service request, and D0, into D and E..F.
QByteArray two_sensors(const QByteArray& faults_of_1, const QByteArray& sensor_1_extra = {}) {
    return "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
           "value = fixed 12.5\n" +
           sensor_1_extra + faults_of_1 +
           "\n[sensor 2]\nident = 14ORVA    VWP200 2.1SN2002\nmeasure_time = 1\n"
           "value = fixed 20.25\nvalue = fixed 30.5\n";
}

const QStringList two_sensor_program = {"CELL 3", "1M!", "WAITRESP", "1D0!",
                                        "CELL 4", "2M!", "WAITRESP", "2D0!"};

// A sensor of the bus file: its values (fixed) and any further lines.
QByteArray sensor(char address, const QList<QByteArray>& values, const QByteArray& more = {}) {
    QByteArray text = QByteArray("[sensor ") + address + "]\nident = 14ORVA    TEST0" + address +
                      " 1.0SN000" + address + "\nmeasure_time = 1\n";
    for (const QByteArray& v : values)
        text += "value = fixed " + v + "\n";
    return text + more;
}

// Binds the device at `index` to a description of `cells` titled cells from column `start`, read
// by M, the wait for its service request, and D0, and builds the program from the descriptions.
void describe(sim_bus_rig& rig, int index, int start, int cells) {
    rig.drv.core.devices.with([&](sdi12_core::device_model& d) {
        idev& dev = d.list[index];
        dev.cfg_file = QStringLiteral("test.xml");
        dev.start_col = start;
        dev.cells = cells;
        dev.logs.clear();
        for (int i = 0; i < cells; ++i)
            dev.logs.append({i == 0 ? 0 : -1, QStringLiteral("V%1").arg(i + 1),
                             i == 0 ? QStringLiteral("aM!") : QString()});
        dev.logs.append({-1, QString(), QStringLiteral("WAITRESP")});
        dev.logs.append({-1, QString(), QStringLiteral("aD0!")});
    });
    rig.drv.core.build_log_program();
}

QByteArray fields(const QList<QByteArray>& values) {
    QByteArray joined;
    for (const QByteArray& v : values)
        joined += (joined.isEmpty() ? "" : ",") + v;
    return joined;
}

} // namespace

class tst_engine_faults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_fault_gives_its_sensors_values_or_nan_data() {
        QTest::addColumn<QByteArray>("faults"); // of sensor 1
        QTest::addColumn<QByteArray>("sensor_1");
        QTest::addColumn<QByteArray>("record"); // the values of the second record
        QTest::addColumn<QString>("console");   // a line the fault leaves on the console

        const QByteArray right = "12.500000,20.250000,30.500000";
        const QByteArray lost = "nan,20.250000,30.500000";
        QTest::newRow("healthy") << QByteArray() << QByteArray() << right << "";
        QTest::newRow("service request late, within the margin")
            << QByteArray("fault = late 300\n") << QByteArray() << right << "";
        QTest::newRow("service request after the wait: taken as stray, not as data")
            << QByteArray("fault = late 2000\n") << QByteArray() << right
            << "Stray line ignored: 1 (";
        QTest::newRow("data ready later than announced: the early request gets none")
            << QByteArray() << QByteArray("ready_ms = 2500\n") << lost << "WAITRESP TIMEOUT";
        QTest::newRow("reply delayed past the silence: retried, duplicates ignored")
            << QByteArray("fault = delay 700 on data\n") << QByteArray() << right << "RETRY";
        QTest::newRow("measurement reply delayed")
            << QByteArray("fault = delay 700 on measure\n") << QByteArray() << right << "RETRY-M";
        QTest::newRow("an extra line after each reply")
            << QByteArray("fault = extra 300\n") << QByteArray() << right
            << "Stray line ignored: 1";
        QTest::newRow("an extra line right after each reply")
            << QByteArray("fault = extra\n") << QByteArray() << right << "Stray line ignored";
        QTest::newRow("empty data reply")
            << QByteArray("fault = empty on data\n") << QByteArray() << lost << "";
        QTest::newRow("silent sensor")
            << QByteArray("fault = silent\n") << QByteArray() << lost << "No reply to 1M!";
        QTest::newRow("silent on data")
            << QByteArray("fault = silent on data\n") << QByteArray() << lost << "No reply to 1D0!";
        QTest::newRow("babbling on data")
            << QByteArray("fault = babble on data\n") << QByteArray() << lost << "No reply to 1D0!";
        QTest::newRow("babbling on every other measurement")
            << QByteArray("fault = babble 3000 on measure every 2\n") << QByteArray() << right
            << "RETRY-M";
        QTest::newRow("garbage on data")
            << QByteArray("fault = garbage on data every 2\n") << QByteArray() << right << "RETRY";
    }
    void each_fault_gives_its_sensors_values_or_nan() {
        QFETCH(QByteArray, faults);
        QFETCH(QByteArray, sensor_1);
        QFETCH(QByteArray, record);
        QFETCH(QString, console);
        sim_bus_rig rig(two_sensors(faults, sensor_1));
        rig.set_program(two_sensor_program);
        QVERIFY(rig.log_records(1));
        rig.drv.clock.advance(3600 * 1000);
        QVERIFY(rig.log_records(2));
        QCOMPARE(fields(rig.values(1)), record);
        // Sensor 2 is never disturbed by sensor 1.
        QCOMPARE(fields(rig.values(0)).mid(fields(rig.values(0)).indexOf(',') + 1),
                 QByteArray("20.250000,30.500000"));
        if (!console.isEmpty())
            QVERIFY2(rig.count_containing(console) > 0, qPrintable(rig.drv.printed));
        // Every record has the header's fields (the header ends with a comma, the date holds one).
        const QList<QByteArray> lines = rig.records();
        QCOMPARE(lines.value(0).count(','), 6);
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).count(','), 5);
    }

    // Sensor 1 is described with one cell (column D), sensor 2 with two (E and F).
    void no_value_lands_in_another_sensors_columns_data() {
        QTest::addColumn<QByteArray>("bus");
        QTest::addColumn<QByteArray>("record"); // the values of both records
        QTest::addColumn<QString>("console");   // once in the run
        QTest::addColumn<int>("extra_1");       // values not logged, over both records
        QTest::addColumn<int>("extra_2");

        const QByteArray two = sensor('2', {"20.25", "30.5"});
        QTest::newRow("generic description, first value only")
            << sensor('1', {"12.5", "7", "8"}) + two << QByteArray("12.500000,20.250000,30.500000")
            << "Sensor 1 sent 3 values, its description has 1 cell; the rest are not logged" << 4
            << 0;
        QTest::newRow("swapped for a bigger sensor: the rest not even asked for")
            << sensor('1', {"12.5", "7", "8", "9", "10"}, "per_reply = 2\n") + two
            << QByteArray("12.500000,20.250000,30.500000")
            << "Sensor 1 sent 5 values, its description has 1 cell; the rest are not logged" << 8
            << 0;
        QTest::newRow("last sensor on the bus: nothing beyond the record")
            << sensor('1', {"12.5"}) + sensor('2', {"20.25", "30.5", "40.75"})
            << QByteArray("12.500000,20.250000,30.500000")
            << "Sensor 2 sent 3 values, its description has 2 cells; the rest are not logged" << 0
            << 2;
        QTest::newRow("failing neighbour stays nan")
            << sensor('1', {"12.5", "7", "8"}) + sensor('2', {"20.25", "30.5"}, "fault = silent\n")
            << QByteArray("12.500000,nan,nan")
            << "Sensor 1 sent 3 values, its description has 1 cell; the rest are not logged" << 4
            << 0;
    }
    void no_value_lands_in_another_sensors_columns() {
        QFETCH(QByteArray, bus);
        QFETCH(QByteArray, record);
        QFETCH(QString, console);
        QFETCH(int, extra_1);
        QFETCH(int, extra_2);
        sim_bus_rig rig(bus);
        describe(rig, 1, 3, 1);
        describe(rig, 2, 4, 2);
        QVERIFY(rig.log_records(1));
        rig.drv.clock.advance(3600 * 1000);
        QVERIFY(rig.log_records(2));
        QCOMPARE(fields(rig.values(0)), record);
        QCOMPARE(fields(rig.values(1)), record);
        QCOMPARE(rig.count_lines(console), 1);
        QCOMPARE(rig.drv.core.health(1).extra_values, extra_1);
        QCOMPARE(rig.drv.core.health(2).extra_values, extra_2);
        QVERIFY(!rig.heard.contains("1D1!"));
        // The header and every record end at column F.
        const QList<QByteArray> lines = rig.records();
        QCOMPARE(lines.value(0).count(','), 6);
        for (int i = 1; i < lines.size(); ++i)
            QCOMPARE(lines.at(i).count(','), 5);
    }

    // A sensor swapped for another at its address while logging: noticed by a count of values
    // other than its description's, or by answering again after it fell silent; its
    // identification at the next cycle tells, and from then on its columns stay nan.
    void a_swapped_sensor_is_noticed_and_not_logged_data() {
        QTest::addColumn<QByteArray>("swapped_in");
        QTest::addColumn<bool>("silent_between");    // unplugged for a cycle to swap it
        QTest::addColumn<QByteArray>("logged_once"); // the record before its identification
        const QByteArray barometer = "ident = 14ACME    BARO01 2.0SN7777\nmeasure_time = 1\n";
        QTest::newRow("a barometer with two values")
            << barometer + "value = fixed 950.5\nvalue = fixed 21.5\n"
            << false << QByteArray("950.500000,20.250000,30.500000");
        QTest::newRow("a barometer with one value, after a silent cycle")
            << barometer + "value = fixed 950.5\n"
            << true << QByteArray("950.500000,20.250000,30.500000");
        QTest::newRow("the same kind of sensor, another serial number")
            << QByteArray("ident = 14ORVA    TEST01 1.0SN0002\nmeasure_time = 1\n"
                          "value = fixed 13.5\n")
            << true << QByteArray("13.500000,20.250000,30.500000");
    }
    void a_swapped_sensor_is_noticed_and_not_logged() {
        QFETCH(QByteArray, swapped_in);
        QFETCH(bool, silent_between);
        QFETCH(QByteArray, logged_once);
        const QByteArray two = sensor('2', {"20.25", "30.5"});
        sim_bus_rig rig(sensor('1', {"12.5"}) + two);
        describe(rig, 1, 3, 1);
        describe(rig, 2, 4, 2);
        rig.drv.core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].ident = QStringLiteral("114ORVA    TEST01 1.0SN0001\r");
            d.list[2].ident = QStringLiteral("214ORVA    TEST02 1.0SN0002\r");
        });
        int records = 0;
        const auto next_record = [&] {
            if (records > 0)
                rig.drv.clock.advance(3600 * 1000);
            return rig.log_records(++records);
        };
        QVERIFY(next_record());
        QCOMPARE(fields(rig.values(0)), QByteArray("12.500000,20.250000,30.500000"));
        if (silent_between) {
            rig.bus = sim_bus(bus_from_text(two));
            QVERIFY(next_record());
        }
        rig.bus = sim_bus(bus_from_text("[sensor 1]\n" + swapped_in + two));
        QVERIFY(next_record());
        QCOMPARE(fields(rig.values(records - 1)), logged_once);
        QCOMPARE(rig.count_containing(QStringLiteral("Sensor 1 changed")), 0);
        QVERIFY(next_record());
        QVERIFY(next_record());
        QCOMPARE(fields(rig.values(records - 2)), QByteArray("nan,20.250000,30.500000"));
        QCOMPARE(fields(rig.values(records - 1)), QByteArray("nan,20.250000,30.500000"));
        const QString now = QString::fromLatin1(swapped_in.mid(8, swapped_in.indexOf('\n') - 8));
        QCOMPARE(rig.count_lines(QStringLiteral("Sensor 1 changed: it identifies as \"1%1\", bound "
                                                "as \"114ORVA    TEST01 1.0SN0001\"; its values "
                                                "are not logged until it is bound again (scan or "
                                                "Setup)")
                                     .arg(now)),
                 1);
        QVERIFY2(status_text(rig.drv.core, status_kind::status_line)
                     .endsWith(QLatin1String("      Sensor 1 changed: not logged")),
                 qPrintable(status_text(rig.drv.core, status_kind::status_line)));
        // Asked once; the sensor next to it never.
        QCOMPARE(rig.heard.count("1I!"), 1);
        QCOMPARE(rig.heard.count("2I!"), 0);

        // Bound again (a scan finds the new sensor): logged again, the status line clear.
        rig.drv.core.devices.with([&](sdi12_core::device_model& d) {
            d.list[1].ident = QLatin1Char('1') + now + QLatin1Char('\r');
        });
        QVERIFY(next_record());
        QCOMPARE(fields(rig.values(records - 1)).left(logged_once.indexOf(',')),
                 logged_once.left(logged_once.indexOf(',')));
        QVERIFY(!status_text(rig.drv.core, status_kind::status_line)
                     .contains(QLatin1String("changed")));
    }

    // A generic description's sensor with more values than described, or one that is only
    // silent for a while, is the same sensor: asked once at most, and logged on.
    void the_same_sensor_is_asked_once_and_logged_on() {
        sim_bus_rig rig(sensor('1', {"12.5", "7", "8"}));
        describe(rig, 1, 3, 1);
        rig.drv.core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].ident = QStringLiteral("114ORVA    TEST01 1.0SN0001\r");
        });
        for (int n = 1; n <= 4; ++n) {
            rig.drv.clock.advance(3600 * 1000);
            QVERIFY(rig.log_records(n));
            QCOMPARE(fields(rig.values(n - 1)), QByteArray("12.500000"));
        }
        QCOMPARE(rig.heard.count("1I!"), 1);
        QCOMPARE(rig.count_containing(QStringLiteral("changed")), 0);
    }

    void a_babbling_sensor_costs_at_most_its_retries() {
        sim_bus_rig rig(two_sensors("fault = babble on data\n"));
        rig.set_program(two_sensor_program);
        const qint64 started = rig.drv.clock.utc_ms();
        QVERIFY(rig.log_records(1));
        const qint64 took = rig.drv.clock.utc_ms() - started;
        // Two measurements of 1 s, and five tries of at most the longest reply each.
        QVERIFY2(took < 2 * 1600 + 5 * 1500, qPrintable(QString::number(took)));
        QCOMPARE(rig.count_lines(QStringLiteral("RETRY")), 4);
    }

    void a_45_second_measurement_is_waited_for() {
        sim_bus_rig rig("[sensor 1]\nident = 14ORVA    SLOW45 1.0SN1001\nmeasure_time = 45\n"
                        "value = fixed 17.25\n");
        rig.set_program({"CELL 3", "1M!", "WAITRESP", "1D0!"});
        QVERIFY(rig.log_records(1));
        QCOMPARE(fields(rig.values(0)), QByteArray("17.250000"));
        QCOMPARE(rig.count_lines(QStringLiteral("**TIMEOUT ERROR")), 0);
        QCOMPARE(rig.count_lines(QStringLiteral("WAITRESP TIMEOUT")), 0);
    }

    void a_measurement_without_its_wait_line_is_waited_for_too() {
        sim_bus_rig rig("[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 3\n"
                        "value = fixed 17.25\n");
        rig.set_program({"CELL 3", "1M!", "1D0!"});
        QVERIFY(rig.log_records(1));
        QCOMPARE(fields(rig.values(0)), QByteArray("17.250000"));
    }

    void concurrent_sections_resume_at_their_own_ready_time_data() {
        QTest::addColumn<int>("ttt");
        QTest::newRow("1 s") << 1;
        QTest::newRow("3 s") << 3;
        QTest::newRow("60 s") << 60;
    }
    void concurrent_sections_resume_at_their_own_ready_time() {
        QFETCH(int, ttt);
        sim_bus_rig rig("[sensor 3]\nident = 14ORVA    MULTI6 1.0SN3003\nconcurrent = yes\n"
                        "measure_time = " +
                        QByteArray::number(ttt) +
                        "\nvalue = fixed 1.5\nvalue = fixed 2.5\n"
                        "[sensor 4]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
                        "value = fixed 4.5\n");
        rig.set_program({"CELL 3", "3C!", "CELL 3", "3D0!", "START", "CELL 5", "4M!", "WAITRESP",
                         "4D0!", "START"});
        const qint64 started = rig.drv.clock.utc_ms();
        QVERIFY(rig.log_records(1));
        const qint64 took = rig.drv.clock.utc_ms() - started;
        QCOMPARE(fields(rig.values(0)), QByteArray("1.500000,2.500000,4.500000"));
        // Its own ttt and the margin, not a fixed 30 s.
        QVERIFY2(took >= ttt * 1000 && took < ttt * 1000 + 1000 + 500,
                 qPrintable(QString::number(took)));
    }

    // A concurrent sensor whose clock runs late against the ttt it announced answers the data
    // command with its address alone at first: it is asked again shortly, while its data may
    // still come, and the other sensor's section is not held up.
    void a_concurrent_sensor_late_against_its_ttt_is_asked_again_data() {
        QTest::addColumn<int>("late_ms");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("min_asks"); // 3D0! on the bus
        QTest::addColumn<int>("max_asks");
        QTest::newRow("on time") << 0 << QByteArray("1.500000,2.500000,4.500000") << 1 << 1;
        QTest::newRow("100 ms late") << 100 << QByteArray("1.500000,2.500000,4.500000") << 2 << 3;
        QTest::newRow("far too late: nan, and not asked for ever")
            << 5000 << QByteArray("nan,nan,4.500000") << 2 << 12;
    }
    void a_concurrent_sensor_late_against_its_ttt_is_asked_again() {
        QFETCH(int, late_ms);
        QFETCH(QByteArray, record);
        QFETCH(int, min_asks);
        QFETCH(int, max_asks);
        sim_bus_rig rig("[sensor 3]\nident = 14ORVA    MULTI6 1.0SN3003\nconcurrent = yes\n"
                        "measure_time = 2\nready_ms = " +
                        QByteArray::number(2000 + late_ms) +
                        "\nvalue = fixed 1.5\nvalue = fixed 2.5\n"
                        "[sensor 4]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
                        "value = fixed 4.5\n");
        rig.set_program({"CELL 3", "3C!", "CELL 3", "3D0!", "START", "CELL 5", "4M!", "WAITRESP",
                         "4D0!", "START"});
        const qint64 started = rig.drv.clock.utc_ms();
        QVERIFY(rig.log_records(1));
        const qint64 took = rig.drv.clock.utc_ms() - started;
        QCOMPARE(fields(rig.values(0)), record);
        const int asks = int(rig.heard.count("3D0!"));
        QVERIFY2(asks >= min_asks && asks <= max_asks, qPrintable(QString::number(asks)));
        // Its data are asked for within a tenth of a second of when they are ready.
        if (late_ms <= 100)
            QVERIFY2(took < 2000 + late_ms + 250, qPrintable(QString::number(took)));
    }

    void a_split_data_reply_is_fetched_to_the_announced_count_data() {
        QTest::addColumn<QStringList>("program");
        QTest::addColumn<QStringList>("sent"); // data commands on the bus
        QTest::newRow("only aD0! listed") << QStringList{"CELL 3", "5M!", "WAITRESP", "5D0!"}
                                          << QStringList{"5D0!", "5D1!", "5D2!"};
        QTest::newRow("the program lists them")
            << QStringList{"CELL 3", "5M!", "WAITRESP", "5D0!", "5D1!", "5D2!"}
            << QStringList{"5D0!", "5D1!", "5D2!"};
        QTest::newRow("listed beyond the count")
            << QStringList{"CELL 3", "5M!", "WAITRESP", "5D0!", "5D1!", "5D2!", "5D3!"}
            << QStringList{"5D0!", "5D1!", "5D2!"};
    }
    void a_split_data_reply_is_fetched_to_the_announced_count() {
        QFETCH(QStringList, program);
        QFETCH(QStringList, sent);
        sim_bus_rig rig("[sensor 5]\nident = 14ORVA    MULTI5 1.0SN5005\nmeasure_time = 1\n"
                        "per_reply = 2\nvalue = fixed 1\nvalue = fixed 2\nvalue = fixed 3\n"
                        "value = fixed 4\nvalue = fixed 5\n");
        rig.set_program(program);
        QVERIFY(rig.log_records(1));
        QCOMPARE(fields(rig.values(0)), QByteArray("1.000000,2.000000,3.000000,4.000000,5.000000"));
        QStringList data;
        for (const QByteArray& c : rig.heard)
            if (c.contains('D'))
                data << QString::fromLatin1(c);
        QCOMPARE(data, sent);
    }

    void a_lost_data_reply_keeps_the_later_values_in_their_columns() {
        // The first of three data replies never comes: its values are nan, and the next
        // device's values stay in their own columns.
        sim_bus_rig rig("[sensor 5]\nident = 14ORVA    MULTI5 1.0SN5005\nmeasure_time = 1\n"
                        "per_reply = 2\nvalue = fixed 1\nvalue = fixed 2\nvalue = fixed 3\n"
                        "fault = silent on data\n"
                        "[sensor 6]\nident = 14ORVA    TEMP01 1.0SN6006\nvalue = fixed 6\n");
        rig.set_program({"CELL 3", "5M!", "WAITRESP", "5D0!", "6M!", "6D0!"});
        QVERIFY(rig.log_records(1));
        QCOMPARE(fields(rig.values(0)), QByteArray("nan,nan,nan,6.000000"));
    }

    void a_wrong_crc_is_asked_again_and_never_stored_data() {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QByteArray>("value"); // in both records
        QTest::addColumn<int>("crc_errors");   // in both
        // "every 2": the second record's first data reply is garbled, its retry is not.
        QTest::newRow("once") << QByteArray("fault = badcrc on data every 2\n")
                              << QByteArray("7.125000") << 1;
        QTest::newRow("always") << QByteArray("fault = badcrc on data\n") << QByteArray("nan")
                                << 10;
    }
    void a_wrong_crc_is_asked_again_and_never_stored() {
        QFETCH(QByteArray, fault);
        QFETCH(QByteArray, value);
        QFETCH(int, crc_errors);
        sim_bus_rig rig("[sensor 7]\nident = 14ORVA    CRC007 1.0SN7007\nmeasure_time = 1\n"
                        "value = fixed 7.125\n" +
                        fault);
        rig.set_program({"CELL 3", "7MC!", "WAITRESP", "7D0!"});
        QVERIFY(rig.log_records(1));
        rig.drv.clock.advance(3600 * 1000);
        QVERIFY(rig.log_records(2));
        QCOMPARE(fields(rig.values(0)), value);
        QCOMPARE(fields(rig.values(1)), value);
        QCOMPARE(rig.count_containing(QStringLiteral("CRC error")), crc_errors);
        QCOMPARE(rig.drv.core.health(7).crc_failures, crc_errors);
    }

    void values_beyond_column_240_overwrite_nothing() {
        sim_bus_rig rig("[sensor 1]\nident = 14ORVA    THREE1 1.0SN1001\n"
                        "value = fixed 1\nvalue = fixed 2\nvalue = fixed 3\n");
        rig.set_program({"CELL 239", "1M!", "1D0!"});
        QVERIFY(rig.log_records(1));
        QCOMPARE(rig.count_lines(QStringLiteral("Index Column Error")), 1);
        QCOMPARE(rig.drv.variables.lock()->at(240).value, 2.0);
        QCOMPARE(rig.values(0).mid(236), (QList<QByteArray>{"1.000000", "2.000000"}));
    }

    void health_is_counted_and_reported_when_logging_stops() {
        sim_bus_rig rig(two_sensors("fault = extra 300\nfault = delay 700 on data\n"));
        rig.set_program(two_sensor_program);
        rig.drv.core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].cfg_file = QStringLiteral("a.xml");
            d.list[2].cfg_file = QStringLiteral("b.xml");
        });
        QVERIFY(rig.log_records(1));
        const device_health one = rig.drv.core.health(1);
        QCOMPARE(one.retries, 1);
        QVERIFY(one.stray_lines >= 2);
        QCOMPARE(one.timeouts, 0);
        QVERIFY(rig.drv.core.health(2).clean());
        rig.drv.core.start_stop_logging(0);
        rig.run_ms(2);
        QCOMPARE(rig.count_containing(QStringLiteral("Device 1 since logging started: 1 retry")),
                 1);
        QCOMPARE(rig.count_lines(QStringLiteral("Device 2 since logging started: 0 retries, 0 "
                                                "time-outs, 0 stray lines, 0 CRC failures")),
                 1);
        // Starting again counts from nothing.
        rig.drv.core.start_stop_logging(1);
        rig.run_ms(2);
        QVERIFY(rig.drv.core.health(1).clean());
    }
};

QTEST_GUILESS_MAIN(tst_engine_faults)
#include "tst_engine_faults.moc"
