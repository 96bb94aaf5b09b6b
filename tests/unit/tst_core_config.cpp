/*
 * Tests how the core reads and writes Config/config.xml: the defaults of a fresh core, a full
 * write-read-write round trip, and how device elements and start letters are read. It also covers
 * what the reader passes over, how a broken file is applied up to the fault and reported once, and
 * the limits on the log file name. The writer's side checks that it will not follow a link out of
 * the tree or give up the old file when a replacement can't be made. Each test makes its own
 * variable_table and sdi12_core, and the tests that touch files make a test_home first and go
 * through its paths.
 */
#include "column_letters.h"
#include "sdi12_core.h"
#include "test_home.h"
#include "xml_files.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The configuration file's path, relative to the test home.
const QString config_file = QStringLiteral("Config/config.xml");

// Returns a copy of one entry, taken under the lock from lock(). The index is the position in the
// 62-entry list, not an address character.
idev device(sdi12_core& core, int index) {
    return core.devices.lock()->list.at(index);
}

} // namespace

class tst_core_config : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // These are the values the reading tests expect to survive when a file leaves a field out or
    // cannot be read.
    void fresh_core_defaults() {
        variable_table variables;
        sdi12_core core{variables};
        QCOMPARE(core.PortNo.load(), 2);
        QCOMPARE(core.LogInterval.load(), 60);
        QCOMPARE(core.CommMode.load(), 0);
        QCOMPARE(core.log_file_name(), QStringLiteral("none"));
        QCOMPARE(core.mode_name(), QStringLiteral("IDLE"));
        auto d = core.devices.lock();
        QCOMPARE(d->list.size(), 62);
        QString order;
        for (const idev& dev : d->list) {
            order += dev.addr;
            QVERIFY(!dev.listed);
        }
        QCOMPARE(order,
                 QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    }

    // Values with quotes, ampersands, angle brackets and a CR, plus unusual columns, so the write
    // and read must carry every one unchanged; start column 52 goes into the file as "BA".
    void round_trip_keeps_everything() {
        test_home home;
        variable_table out_variables;
        sdi12_core out{out_variables};
        out.set_port_text(QStringLiteral("127.0.0.1:4001"));
        out.PortNo = 0;
        out.LogInterval = 300;
        out.CommMode = 5;
        out.ScanPause = 750;
        out.set_log_file_name(QStringLiteral("site A & B.csv"));
        out.devices.with([](sdi12_core::device_model& d) {
            d.list[3].ident = QStringLiteral("313ORVA   PIEZO 1.0 SN42\r");
            d.list[3].cfg_file = QStringLiteral("piezo.xml");
            d.list[3].start_col = 52;
            d.list[61].ident = QStringLiteral("Z13\"quoted\" <tag>");
            d.list[61].start_col = 254;
        });
        // write_core_config returns 0 on success and -1 on failure, as the later tests show.
        QCOMPARE(out.write_core_config(), 0);

        const QByteArray text = home.read(config_file);
        // The file starts with a DOCTYPE and no XML declaration, and it has one device element for
        // each of the 62 devices, even those never set.
        QVERIFY(text.startsWith("<!DOCTYPE CoreConfig>\n<main>\n <config "));
        QCOMPARE(text.count("<device "), 62);
        QVERIFY(text.contains("start=\"BA\""));
        QVERIFY(!text.startsWith("<?xml"));

        variable_table in_variables;

        sdi12_core in{in_variables};
        in.read_core_config();
        QCOMPARE(in.port_text(), QStringLiteral("127.0.0.1:4001"));
        QCOMPARE(in.PortNo.load(), 0); // host:port is no number
        QCOMPARE(in.LogInterval.load(), 300);
        QCOMPARE(in.CommMode.load(), 5);
        QCOMPARE(in.ScanPause.load(), 750);
        QCOMPARE(in.log_file_name(), QStringLiteral("site A & B.csv"));
        QCOMPARE(device(in, 3).ident, QStringLiteral("313ORVA   PIEZO 1.0 SN42\r"));
        QCOMPARE(device(in, 3).cfg_file, QStringLiteral("piezo.xml"));
        QCOMPARE(device(in, 3).start_col, 52);
        QCOMPARE(device(in, 61).ident, QStringLiteral("Z13\"quoted\" <tag>"));
        QCOMPARE(device(in, 61).start_col, 254);
        QVERIFY(device(in, 10).listed); // every device of the file is listed, empty or not
        QCOMPARE(device(in, 10).start_col, 0);

        // Writing back what was read gives the same file.
        QCOMPARE(in.write_core_config(), 0);
        QCOMPARE(home.read(config_file), text);
    }

    // Start letters go through column_index, so "aa" is 26 and "NL" or "ZZ" fall back to their
    // first letter. The addr is matched by case, so 'Z' is index 61 and 'z' is 35.
    void device_elements_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("start_col");
        QTest::newRow("aa") << "<device addr=\"5\" start=\"aa\"/>" << 5 << 26;
        QTest::newRow("NK") << "<device addr=\"5\" start=\"NK\"/>" << 5 << 374;
        QTest::newRow("NL") << "<device addr=\"5\" start=\"NL\"/>" << 5 << 13;
        QTest::newRow("ZZ") << "<device addr=\"5\" start=\"ZZ\"/>" << 5 << 25;
        QTest::newRow("empty start") << "<device addr=\"5\" start=\"\"/>" << 5 << 0;
        QTest::newRow("Z is not z") << "<device addr=\"Z\" start=\"E\"/>" << 61 << 4;
        QTest::newRow("z is not Z") << "<device addr=\"z\" start=\"F\"/>" << 35 << 5;
    }
    void device_elements() {
        QFETCH(QString, element);
        QFETCH(int, index);
        QFETCH(int, start_col);
        test_home home;
        // A file with no DOCTYPE and a single device element, so exactly one device may end up
        // listed.
        home.write(config_file, ("<main>" + element + "</main>").toUtf8());
        variable_table variables;
        sdi12_core core{variables};
        core.read_core_config();
        QCOMPARE(device(core, index).start_col, start_col);
        QVERIFY(device(core, index).listed);
        int listed = 0;
        for (const idev& dev : core.devices.lock()->list)
            listed += dev.listed;
        QCOMPARE(listed, 1);
    }

    // Only the lower-case config element is read, and only devices whose addr is one valid address
    // character. The capitalised Config, '#', a two-letter addr and an empty addr are passed over.
    void ignored_elements_and_attributes() {
        test_home home;
        home.write(config_file, "<!DOCTYPE CoreConfig>\n"
                                "<main>\n"
                                " <Config PortNo=\"9\" LogInterval=\"5\"/>\n"
                                " <config PortNo=\"\" LogInterval=\"abc\" CommMode=\"1\"/>\n"
                                " <device addr=\"#\" id=\"nobody\"/>\n"
                                " <device addr=\"ab\" id=\"two letters\"/>\n"
                                " <device addr=\"\" id=\"empty\"/>\n"
                                "</main>");
        variable_table variables;
        sdi12_core core{variables};
        // ScanPause is changed first and the file has no ScanPause attribute, so the check below
        // shows the reader sets it again on its own.
        core.ScanPause = 0;
        core.read_core_config();
        QCOMPARE(core.PortNo.load(), 2);      // empty attribute leaves the field
        QCOMPARE(core.LogInterval.load(), 0); // not a number reads as 0
        QCOMPARE(core.CommMode.load(), 1);
        QCOMPARE(core.ScanPause.load(), 200); // reset before every read
        for (const idev& dev : core.devices.lock()->list)
            QVERIFY(!dev.listed);
    }

    // Each row gives the file content, the LogInterval and device-3 state expected after reading,
    // and the position part of the single printed message. A missing file prints nothing and keeps
    // every default.
    void malformed_files_are_applied_as_far_as_they_read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("device3_listed");
        QTest::addColumn<QString>("reason"); // on the console; none for a first start
        // good is never closed, so each row adds a fault after LogInterval 30 and device 3 have
        // been read, and those values are expected to stay.
        const QByteArray good = "<main><config LogInterval=\"30\"/><device addr=\"3\" id=\"3x\"/>";
        QTest::newRow("missing") << QByteArray() << 60 << false << "";
        QTest::newRow("truncated after device")
            << good + "<device addr=\"4\" id=\"" << 30 << true << "line 1, column ";
        QTest::newRow("truncated inside config")
            << QByteArray("<main><config LogInterval=\"30") << 60 << false << "line 1, column ";
        QTest::newRow("not xml") << QByteArray("PortNo=3\nLogInterval=30\n") << 60 << false
                                 << "line 1, column ";
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe<main>\x01\x02", 10) << 60 << false
                                << "line 1, column ";
        QTest::newRow("garbage after valid part")
            << good + "<<<>>>" << 30 << true << "line 1, column ";
        // A second root after the first closes is a fault, so its LogInterval 99 is never applied
        // and 30 stays.
        QTest::newRow("two roots") << good + "</main><main><config LogInterval=\"99\"/></main>"
                                   << 30 << true << "line 1, column ";
        QTest::newRow("an entity from outside")
            << QByteArray("<!DOCTYPE main [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
                          "<main><config LogInterval=\"&x;\"/></main>")
            << 60 << false << "line 2, column ";
    }
    void malformed_files_are_applied_as_far_as_they_read() {
        QFETCH(QByteArray, content);
        QFETCH(int, interval);
        QFETCH(bool, device3_listed);
        QFETCH(QString, reason);
        test_home home;
        // A null content means no file at all, the first-start case, which prints no message.
        if (!content.isNull())
            home.write(config_file, content);
        variable_table variables;
        sdi12_core core{variables};
        QStringList printed;
        QObject::connect(&core, &sdi12_core::printline,
                         [&](const QString& line) { printed << line.trimmed(); });
        core.read_core_config();
        QCOMPARE(core.LogInterval.load(), interval);
        QCOMPARE(bool(device(core, 3).listed), device3_listed);
        if (reason.isEmpty()) {
            QCOMPARE(printed, QStringList());
            return;
        }
        // Why, and what the recorder goes on with.
        QCOMPARE(printed.size(), 1);
        // The message is the full file path, " cannot be read: " and the line and column, and it
        // ends by naming the defaults used for the rest.
        const QString start = home.file(config_file) + QStringLiteral(" cannot be read: ") + reason;
        QVERIFY2(printed.first().startsWith(start), qPrintable(printed.first()));
        QVERIFY2(printed.first().endsWith(QStringLiteral(
                     ". Going on with what was read before the fault and the defaults for the "
                     "rest: PortNo \"2\", CommMode 0, log file \"none\"")),
                 qPrintable(printed.first()));
    }

    // Values of a megabyte are read without failing: the log file name is cut to 255 bytes, a
    // PortNo of letters reads as 0, and a device id keeps its full length.
    void attribute_values_of_any_length() {
        test_home home;
        const QByteArray huge(1 << 20, 'x');
        home.write(config_file, "<main><config Filename=\"" + huge + "\" PortNo=\"" + huge +
                                    "\"/><device addr=\"0\" id=\"" + huge + "\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        core.read_core_config();
        QCOMPARE(core.log_file_name().size(), 255);
        QCOMPARE(core.PortNo.load(), 0);
        QCOMPARE(device(core, 0).ident.size(), huge.size());
    }

    // The stored name is at most 255 UTF-8 bytes and never ends partway through a character; each
    // row puts a multi-byte character across that limit so it is dropped whole.
    void log_file_name_is_cut_at_a_character_boundary_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::newRow("short") << QStringLiteral("data.csv") << 8;
        QTest::newRow("255 ascii") << QString(255, 'a') << 255;
        QTest::newRow("256 ascii") << QString(256, 'a') << 255;
        // 254 ASCII bytes, then a two-byte character that would end at byte 256: dropped whole.
        QTest::newRow("two-byte char across the limit")
            << QString(254, 'a') + QString::fromUtf8("\xc3\xa9") << 254;
        // A three-byte character starting at byte 253 does not fit either.
        QTest::newRow("three-byte char")
            << QString(253, 'a') + QString::fromUtf8("\xe2\x82\xac") << 253;
        // 252 ASCII bytes plus a four-byte character would end at byte 256, so the character is
        // dropped and 252 bytes stay.
        QTest::newRow("four-byte char")
            << QString(252, 'a') + QString::fromUtf8("\xf0\x9f\x98\x80") << 252;
    }
    void log_file_name_is_cut_at_a_character_boundary() {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        variable_table variables;
        sdi12_core core{variables};
        core.set_log_file_name(name);
        const QByteArray stored = core.log_file_name().toUtf8();
        QCOMPARE(stored.size(), bytes);
        // The cut keeps a prefix of the UTF-8 bytes, so nothing before the cut point is changed.
        QVERIFY(name.toUtf8().startsWith(stored));
    }

    // Resume is on for a new folder tree and off for a station configured before the setting
    // existed; UTC is off unless set. Other readers of the file ignore both attributes.
    void later_settings_data() {
        // "yes" and an empty RecordUTC both read as 0, unlike an empty PortNo, which leaves its
        // field alone.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("resume");
        QTest::addColumn<int>("utc");
        QTest::newRow("new tree: no file") << QByteArray() << 1 << 0;
        QTest::newRow("file without them")
            << QByteArray("<main><config LogInterval=\"30\"/></main>") << 0 << 0;
        QTest::newRow("both on")
            << QByteArray("<main><config ResumeLogging=\"1\" RecordUTC=\"1\"/></main>") << 1 << 1;
        QTest::newRow("both off")
            << QByteArray("<main><config ResumeLogging=\"0\" RecordUTC=\"0\"/></main>") << 0 << 0;
        QTest::newRow("not numbers")
            << QByteArray("<main><config ResumeLogging=\"yes\" RecordUTC=\"\"/></main>") << 0 << 0;
    }
    void later_settings() {
        QFETCH(QByteArray, content);
        QFETCH(int, resume);
        QFETCH(int, utc);
        test_home home;
        if (!content.isNull())
            home.write(config_file, content);
        variable_table variables;
        sdi12_core core{variables};
        core.read_core_config();
        QCOMPARE(core.ResumeLogging.load(), resume);
        QCOMPARE(core.RecordUTC.load(), utc);

        // Written on the config element, and read back the same.
        QCOMPARE(core.write_core_config(), 0);
        const QByteArray text = home.read(config_file);
        QVERIFY(text.contains(" ResumeLogging=\"" + QByteArray::number(resume) + '"'));
        QVERIFY(text.contains(" RecordUTC=\"" + QByteArray::number(utc) + '"'));
        variable_table again_variables;
        sdi12_core again{again_variables};
        // The second core starts from the opposite values, so the read has to set both fields and
        // cannot leave them as they were.
        again.ResumeLogging = 1 - resume;
        again.RecordUTC = 1 - utc;
        again.read_core_config();
        QCOMPARE(again.ResumeLogging.load(), resume);
        QCOMPARE(again.RecordUTC.load(), utc);
    }

    // Only a bare file name in the log folder is taken: parent steps, an absolute path, a
    // sub-folder and a drive-letter prefix are all refused.
    void a_log_file_name_outside_log_is_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("up and out") << "../../outside.csv";
        QTest::newRow("absolute") << "/etc/x";
        QTest::newRow("sub-folder") << "a/b";
        QTest::newRow("drive letter") << "C:x";
    }
    void a_log_file_name_outside_log_is_refused() {
        QFETCH(QString, name);
        test_home home;
        home.write(config_file,
                   "<main><config Filename=\"" + name.toUtf8() + "\" LogInterval=\"10\"/></main>");
        variable_table variables;
        sdi12_core core{variables};
        QString printed;
        QObject::connect(&core, &sdi12_core::printline, [&](const QString& t) { printed += t; });
        core.read_core_config();
        // The refused name leaves "none", and the message starts with the config file's name and
        // the refused name.
        QCOMPARE(core.log_file_name(), QStringLiteral("none"));
        QCOMPARE(core.LogInterval.load(), 10); // the rest of the element still counts
        QVERIFY2(printed.startsWith(QLatin1String("config.xml: The log file name \"") + name),
                 qPrintable(printed));
        QVERIFY(printed.contains(QLatin1String("stays \"none\"")));
    }

    // The config path is made a symbolic link to a file outside the test home. Writing must give
    // -1, must not create the link's target and must leave the link in place.
    void config_is_not_written_through_a_link_out_of_the_tree() {
        test_home home;
        QTemporaryDir outside;
        const QString victim = outside.path() + QStringLiteral("/victim.xml");
        QVERIFY(QFile::link(victim, home.file(config_file)));
        variable_table variables;
        sdi12_core core{variables};
        QStringList reported;
        QObject::connect(&core, &sdi12_core::printline,
                         [&](const QString& t) { reported << t.chopped(2); }); // without CR LF
        QCOMPARE(core.write_core_config(), -1);
        QVERIFY(!QFileInfo::exists(victim));
        QVERIFY(QFileInfo(home.file(config_file)).isSymLink());
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.at(0).startsWith(QLatin1String("File error: ") + home.file(config_file)),
                 qPrintable(reported.at(0)));
    }

    // When the new file can't be made beside the old one, the old one is kept whole: no writing
    // it in place. A folder the user may not create files in shows it (root may do anything, so
    // a test run as root tries it as "nobody").
    void a_replace_that_cannot_be_done_keeps_the_old_file() {
#ifdef Q_OS_UNIX
        test_home home;
        home.write(config_file, "old");
        // The home folder keeps the owner's rights plus search for others, and config.xml is
        // writable for everyone.
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(home.file(config_file), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::WriteGroup | QFile::WriteOther);
        // Config becomes read and search only, so no new file can be made beside config.xml.
        QFile::setPermissions(home.file(QStringLiteral("Config")),
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ExeGroup |
                                  QFile::ExeOther);
        variable_table variables;
        sdi12_core core{variables};
        QStringList reported;
        QObject::connect(&core, &sdi12_core::printline,
                         [&](const QString& t) { reported << t.chopped(2); }); // without CR LF
        const bool root = geteuid() == 0;
        // Permissions don't stop root, so the write runs under another user id, and the id is set
        // back to 0 straight after.
        if (root)
            QVERIFY(seteuid(65534) == 0);
        const int result = core.write_core_config();
        if (root)
            QVERIFY(seteuid(0) == 0);
        // Config gets its write right back before any check, since a failing check leaves the test
        // at once.
        QFile::setPermissions(home.file(QStringLiteral("Config")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result, -1);
        QCOMPARE(home.read(config_file), QByteArray("old"));
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.at(0).endsWith(QLatin1String("the old file is kept")),
                 qPrintable(reported.at(0)));
#else
        QSKIP("folder permissions are tried on Unix");
#endif
    }

    // A plain file where the Config folder should be means config.xml cannot be made at all, and
    // the writer gives -1.
    void unwritable_config_is_reported_to_the_caller() {
        test_home home;
        QDir(home.path()).rmdir(QStringLiteral("Config"));
        home.write(QStringLiteral("Config"), "a file in the way");
        variable_table variables;
        sdi12_core core{variables};
        QCOMPARE(core.write_core_config(), -1);
    }
};

QTEST_GUILESS_MAIN(tst_core_config)
#include "tst_core_config.moc"
