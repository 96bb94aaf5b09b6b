/*
 * Checks how device description XML is applied to an idev record: which elements and attributes
 * are read, which defaults and fallbacks apply, and how far a malformed document is applied. Each
 * data row starts from preset(), applies the bytes with apply_description, and compares the
 * boolean result and the summary() text with the expected lines. The other tests load descriptions
 * from the Devices folder of a test_home, through a parse_dev_cfg reader and through the core's
 * guarded device list. They check that reloading refills the lists instead of adding to them, that
 * devices without a file are left alone, that the option list keeps its address, and that loading
 * takes the devices lock.
 */
#include "device_descriptions.h"
#include "parse_dev_cfg.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A record as it stood before loading: the fields loading must not reset.
idev preset() {
    // Each field gets its own value, so the expected text shows which fields a document overwrote;
    // "old|9|wait 7|retry 8" means none were.
    idev d;
    d.addr = QStringLiteral("3");
    d.description = QStringLiteral("old");
    d.cells = 9;
    d.waittime = 7;
    d.retrytime = 8;
    return d;
}

// Everything a description fills, in one comparable text.
QString summary(const idev& d) {
    // The first line is always present, so even a record without options or logs compares as one
    // line.
    QStringList parts;
    parts << QStringLiteral("%1|%2|wait %3|retry %4")
                 .arg(d.description)
                 .arg(d.cells)
                 .arg(d.waittime)
                 .arg(d.retrytime);
    for (const dev_opt& o : d.options) {
        parts << QStringLiteral("opt %1/%2/%3/%4/%5/%6")
                     .arg(o.description, o.read, o.write, o.verify, o.type, o.default_value);
        // vals.value(i) gives an empty string past the end of vals, so a shorter vals list still
        // prints, and the extra line below makes any length mismatch show up as a failed
        // comparison.
        for (int i = 0; i < o.opts.size(); ++i)
            parts << QStringLiteral("  %1=%2").arg(o.opts.at(i), o.vals.value(i));
        if (o.opts.size() != o.vals.size())
            parts << QStringLiteral("  lists differ");
    }
    // A cell of -1 in the expected text is what a log element without a usable cell attribute
    // produces.
    for (const dev_log& l : d.logs)
        parts << QStringLiteral("log %1/%2/%3").arg(l.cell).arg(l.title, l.cmd);
    return parts.join(QLatin1Char('\n'));
}

// Builds the expected text in the shape summary() produces: lines joined by '\n', with no trailing
// newline.
QString lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* line : list)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class tst_parse_dev_cfg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the document, whether apply_description should report it well formed, and the
    // summary expected afterwards.
    void reading_rules_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("well_formed");
        QTest::addColumn<QString>("expected");

        // The second log has no cell or title, so it reads as cell -1 with an empty title.
        QTest::newRow("complete file")
            << QByteArray("<dev><main description=\"Piezo\" cells=\"2\"/>"
                          "<logging retrytime=\"300\" waittime=\"400\"/>"
                          "<option description=\"Gain\" read=\"aXG!\" write=\"aXG#!\" "
                          "verify=\"v\" type=\"FLOAT\" default=\"1.0\"/>"
                          "<log cell=\"0\" title=\"Level\" cmd=\"aM!\"/><log cmd=\"aD0!\"/></dev>")
            << true
            << lines({"Piezo|2|wait 400|retry 300", "opt Gain/aXG!/aXG#!/v/FLOAT/1.0",
                      "log 0/Level/aM!", "log -1//aD0!"});
        QTest::newRow("empty document keeps the preset")
            << QByteArray("<dev/>") << true << lines({"old|9|wait 7|retry 8"});
        // A second main overwrites the first; wait and retry keep the preset because there is no
        // logging element.
        QTest::newRow("the later main wins")
            << QByteArray("<d><main description=\"A\" cells=\"1\"/><main description=\"B\" "
                          "cells=\"4\"/></d>")
            << true << lines({"B|4|wait 7|retry 8"});
        // The root element itself counts; a main without attributes sets the description to empty
        // and cells to 0.
        QTest::newRow("main without attributes empties the description")
            << QByteArray("<main/>") << true << lines({"|0|wait 7|retry 8"});
        // Text that is not a number reads 0 ("two", "5s", "first"), but an empty retrytime reads
        // 200, as an absent one does.
        QTest::newRow("non-numeric numbers read 0")
            << QByteArray("<d><main description=\"x\" cells=\"two\"/><logging waittime=\"5s\" "
                          "retrytime=\"\"/><log cell=\"first\"/></d>")
            << true << lines({"x|0|wait 0|retry 200", "log 0//"});
        // Absent waittime and retrytime both become 200, while description and cells keep the
        // preset.
        QTest::newRow("logging without attributes sets 200")
            << QByteArray("<logging/>") << true << lines({"old|9|wait 200|retry 200"});
        // Absent and empty cells both read -1, and " 12 " with surrounding spaces still reads 12.
        QTest::newRow("log cell: absent, empty, zero, number")
            << QByteArray("<d><log cmd=\"a\"/><log cell=\"\" cmd=\"b\"/><log cell=\"0\"/>"
                          "<log cell=\" 12 \" title=\"T\"/></d>")
            << true
            << lines({"old|9|wait 7|retry 8", "log -1//a", "log -1//b", "log 0//", "log 12/T/"});
        // Each select attaches to the most recent option; a missing opt or val is stored as an
        // empty string, so opts and vals keep the same length.
        QTest::newRow("select lists stay parallel, per option")
            << QByteArray("<d><option description=\"U\" type=\"SELECT\"/>"
                          "<select opt=\"0\" val=\"mBar\"/><select opt=\"1\" val=\"mmH2O\"/>"
                          "<option description=\"M\" type=\"SELECT\"/><select opt=\"9\"/>"
                          "<select val=\"only a name\"/></d>")
            << true
            << lines({"old|9|wait 7|retry 8", "opt U////SELECT/", "  0=mBar", "  1=mmH2O",
                      "opt M////SELECT/", "  9=", "  =only a name"});
        // The first select has no option to attach to and is lost; the second one lands on option
        // A.
        QTest::newRow("select before any option is dropped")
            << QByteArray("<d><select opt=\"0\" val=\"Off\"/><option description=\"A\"/>"
                          "<select opt=\"1\" val=\"On\"/></d>")
            << true << lines({"old|9|wait 7|retry 8", "opt A/////", "  1=On"});
        QTest::newRow("type kept as written")
            << QByteArray("<option description=\"g\" type=\"float\"/>") << true
            << lines({"old|9|wait 7|retry 8", "opt g////float/"});
        // Main, LOG, Option and Logging differ in case from the names that are read, so the preset
        // survives.
        QTest::newRow("names are case-sensitive")
            << QByteArray("<d><Main description=\"no\" cells=\"1\"/><LOG cmd=\"no\"/>"
                          "<Option description=\"no\"/><Logging/></d>")
            << true << lines({"old|9|wait 7|retry 8"});
        // Nesting does not matter, even inside another log; logs are appended in document order.
        QTest::newRow("elements count wherever they are")
            << QByteArray("<log cmd=\"root\"><x><y><log cmd=\"deep\"/></y></x></log>") << true
            << lines({"old|9|wait 7|retry 8", "log -1//root", "log -1//deep"});
        // Everything read before the mismatched </y> stays applied, and the false result tells the
        // caller the rest was skipped.
        QTest::newRow("malformed: applied up to the error")
            << QByteArray("<d><main description=\"M\" cells=\"3\"/><log cmd=\"before\"/>"
                          "<x></y><log cmd=\"after\"/><main description=\"late\"/></d>")
            << false << lines({"M|3|wait 7|retry 8", "log -1//before"});
        // Only the first log, which is complete before the broken attribute, is applied.
        QTest::newRow("malformed: unclosed attribute")
            << QByteArray("<d><log cmd=\"ok\"/><log cmd=\"broken/><log cmd=\"x\"/></d>") << false
            << lines({"old|9|wait 7|retry 8", "log -1//ok"});
        // Input that is not XML at all leaves the preset unchanged and reports false.
        QTest::newRow("not XML at all")
            << QByteArray("this is no description") << false << lines({"old|9|wait 7|retry 8"});
    }
    void reading_rules() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, well_formed);
        QFETCH(QString, expected);
        idev device = preset();
        QCOMPARE(parse_dev_cfg::apply_description(xml, device), well_formed);
        QCOMPARE(summary(device), expected);
    }

    // The preset lists each hold one empty entry; the expected text shows they were cleared, and
    // loading twice still yields one option and one log.
    void load_reads_the_devices_file_and_empties_the_lists_first() {
        test_home home;
        home.write(QStringLiteral("Devices/piezo.xml"),
                   "<d><main description=\"Piezo\" cells=\"2\"/><option description=\"A\"/>"
                   "<log cell=\"0\" cmd=\"aM!\"/></d>");
        idev device = preset();
        // cfg_file is a bare name, looked up in the Devices folder of the test home.
        device.cfg_file = QStringLiteral("piezo.xml");
        device.options.append(dev_opt{});
        device.logs.append(dev_log{});
        parse_dev_cfg reader;
        reader.load_description(device);
        reader.load_description(device); // twice: still one copy of each
        QCOMPARE(summary(device), lines({"Piezo|2|wait 7|retry 8", "opt A/////", "log 0//aM!"}));
    }

    // A missing file still clears the option and log lists but leaves the scalar fields as preset.
    void missing_file_empties_lists_and_keeps_the_rest() {
        test_home home;
        idev device = preset();
        device.cfg_file = QStringLiteral("gone.xml");
        device.options.append(dev_opt{});
        device.logs.append(dev_log{});
        parse_dev_cfg().load_description(device);
        QCOMPARE(summary(device), lines({"old|9|wait 7|retry 8"}));
    }

    void core_forms_load_into_the_guarded_records() {
        test_home home;
        home.write(QStringLiteral("Devices/one.xml"),
                   "<d><main description=\"One\" cells=\"1\"/><log cmd=\"aM!\"/></d>");
        home.write(QStringLiteral("Devices/two.xml"),
                   "<d><main description=\"Two\" cells=\"2\"/><option description=\"o\"/></d>");
        variable_table variables;
        // The core owns the device records behind a lock; with() runs the lambda while holding it.
        sdi12_core core{variables};
        core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].cfg_file = QStringLiteral("one.xml");
            d.list[61].cfg_file = QStringLiteral("two.xml");
            // Device 5 has no cfg_file, so its description and extra log must survive both loading
            // passes.
            d.list[5].description = QStringLiteral("no file, untouched");
            d.list[5].logs.append(dev_log{});
        });
        load_all_device_descriptions(core);
        load_all_device_descriptions(core);
        auto d = core.devices.lock();
        // Wait and retry read 0 here because the core's own records start that way and neither
        // file has a logging element.
        QCOMPARE(summary(d->list.at(1)), lines({"One|1|wait 0|retry 0", "log -1//aM!"}));
        QCOMPARE(summary(d->list.at(61)), lines({"Two|2|wait 0|retry 0", "opt o/////"}));
        QCOMPARE(d->list.at(5).description, QStringLiteral("no file, untouched"));
        QCOMPARE(d->list.at(5).logs.size(), 1);
        // The core numbers each record's address itself, and loading a description leaves that
        // address alone.
        QCOMPARE(d->list.at(1).addr, QStringLiteral("1"));
    }

    void reloading_keeps_the_option_list_in_place() {
        // An option-list request on the worker holds the address of a device's option list.
        test_home home;
        home.write(QStringLiteral("Devices/o.xml"),
                   "<d><option description=\"a\"/><option description=\"b\"/></d>");
        variable_table variables;
        sdi12_core core{variables};
        core.devices.with(
            [](sdi12_core::device_model& d) { d.list[4].cfg_file = QStringLiteral("o.xml"); });
        load_device_description(core, 4);
        // with() passes the lambda's return value back, here the address of the option list.
        const QVector<dev_opt>* before =
            core.devices.with([](sdi12_core::device_model& d) { return &d.list[4].options; });
        load_device_description(core, 4);
        core.devices.with([&](sdi12_core::device_model& d) {
            // The reload refilled the same QVector in place, so a pointer taken earlier still
            // refers to the live list.
            QCOMPARE(&d.list[4].options, before);
            QCOMPARE(d.list[4].options.size(), 2);
        });
        load_device_description(core, -1); // out of range: nothing happens
        // 62 is rejected in the same way as -1.
        load_device_description(core, 62);
    }

    void loading_while_another_thread_reads() {
        // Run under ThreadSanitizer this shows loading takes the devices lock properly.
        test_home home;
        home.write(QStringLiteral("Devices/o.xml"),
                   "<d><main description=\"D\" cells=\"3\"/><option description=\"a\"/>"
                   "<log cmd=\"aM!\"/></d>");
        variable_table variables;
        sdi12_core core{variables};
        core.devices.with(
            [](sdi12_core::device_model& d) { d.list[2].cfg_file = QStringLiteral("o.xml"); });
        // torn counts every read in which options were present but logs were not, a state only a
        // partly applied load could show.
        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::thread reader_thread([&] {
            while (!done.load()) {
                core.devices.with([&](const sdi12_core::device_model& d) {
                    const idev& dev = d.list.at(2);
                    // Readers see a whole description or none, never a half-loaded one.
                    if (!dev.options.isEmpty() && dev.logs.isEmpty())
                        ++torn;
                });
            }
        });
        // Two hundred reloads give the reader thread many chances to land between the clearing and
        // the refilling of the lists.
        for (int i = 0; i < 200; ++i)
            load_device_description(core, 2);
        done = true;
        reader_thread.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_parse_dev_cfg)
#include "tst_parse_dev_cfg.moc"
