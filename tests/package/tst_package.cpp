// The Debian package as a user gets it: what it holds and depends on, its unit file and desktop
// entries, and the headless recorder unpacked from it logging the bus simulator (also unpacked
// from it) into a fresh folder tree, with the description files found beside the program.

#include "headless_station.h"
#include "sim_process.h"
#include "test_home.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int tool_deadline_ms = 60000;

// The package cpack made in the build folder (the package_deb test makes it first).
QString package_file() {
    const QDir folder(QStringLiteral(ORVA_BIN_DIR "/package"));
    const QFileInfoList debs =
        folder.entryInfoList({QStringLiteral("orva_*.deb")}, QDir::Files, QDir::Time);
    return debs.isEmpty() ? QString() : debs.first().absoluteFilePath();
}

// Runs a tool to its end; its standard output, or an empty text with a failure noted.
QByteArray run(const QString& program, const QStringList& arguments, int* exit_code = nullptr) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(tool_deadline_ms)) {
        qWarning("%s did not finish", qPrintable(program));
        return QByteArray();
    }
    if (exit_code)
        *exit_code = tool.exitCode();
    else if (tool.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), tool.readAllStandardError().constData());
    return tool.readAllStandardOutput() + (exit_code ? tool.readAllStandardError() : "");
}

} // namespace

class tst_package : public QObject {
    Q_OBJECT

    QString deb_;
    QTemporaryDir root_; // the package unpacked, as dpkg would install it under /

    QString in_root(const QString& path) const { return root_.path() + path; }

private Q_SLOTS:
    void initTestCase() {
        deb_ = package_file();
        QVERIFY2(!deb_.isEmpty(), "no package in " ORVA_BIN_DIR "/package: run cpack first");
        QVERIFY(root_.isValid());
        int code = -1;
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_.path()}, &code);
        QCOMPARE(code, 0);
    }

    void holds_the_programs_and_their_files_data() {
        QTest::addColumn<QString>("path");
        for (const char* path : {"/usr/bin/orva_recorder",
                                 "/usr/bin/orva_recorderd",
                                 "/usr/bin/orva_plot",
                                 "/usr/bin/orva_collect",
                                 "/usr/bin/sdi12_sim",
                                 "/usr/bin/modem_sim",
                                 "/usr/share/orva/devices/devassoc.xml",
                                 "/usr/share/orva/devices/orva_temp01.xml",
                                 "/usr/share/orva/devices/orva_vwp200.xml",
                                 "/usr/share/doc/orva/orva-guidev2.pdf",
                                 "/usr/share/doc/orva/examples/demo_bus.txt",
                                 "/usr/share/applications/orva-recorder.desktop",
                                 "/usr/share/applications/orva-plot.desktop",
                                 "/usr/share/icons/hicolor/scalable/apps/orva-recorder.svg",
                                 "/usr/share/icons/hicolor/scalable/apps/orva-plot.svg",
                                 "/usr/lib/systemd/system/orva-recorderd@.service",
                                 "/usr/share/doc/orva/copyright",
                                 "/usr/share/doc/orva/changelog.gz",
                                 "/usr/share/man/man1/orva_recorder.1.gz",
                                 "/usr/share/man/man1/orva_recorderd.1.gz",
                                 "/usr/share/man/man1/orva_plot.1.gz",
                                 "/usr/share/man/man1/orva_collect.1.gz",
                                 "/usr/share/man/man1/sdi12_sim.1.gz",
                                 "/usr/share/man/man1/modem_sim.1.gz"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void holds_the_programs_and_their_files() {
        QFETCH(QString, path);
        const QFileInfo file(in_root(path));
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
        if (path.startsWith(QLatin1String("/usr/bin/")))
            QVERIFY(file.isExecutable());
        else
            QVERIFY(!file.isExecutable());
    }

    // Only Debian's own packages, worked out from what the programs link: every one is known
    // to this machine's package database, none is a development package.
    void depends_on_debian_packages_only() {
        const QString depends = QString::fromUtf8(
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, QStringLiteral("Depends")})
                .trimmed());
        QVERIFY2(depends.contains(QLatin1String("libqt5core5a")), qPrintable(depends));
        QVERIFY(depends.contains(QLatin1String("libqt5serialport5")));
        for (QString item : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            for (QString alternative : item.split(QLatin1Char('|'))) {
                const QString name = alternative.trimmed().section(QLatin1Char(' '), 0, 0);
                QVERIFY2(!name.endsWith(QLatin1String("-dev")), qPrintable(name));
                int code = -1;
                run(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), name}, &code);
                QVERIFY2(code == 0, qPrintable(name + QStringLiteral(" is not a known package")));
            }
        }
    }

    // The description names every program; the maintainer is a real address.
    void control_fields_describe_the_package() {
        const QString description =
            QString::fromUtf8(run(QStringLiteral("dpkg-deb"),
                                  {QStringLiteral("-f"), deb_, QStringLiteral("Description")}));
        for (const char* program : {"orva_recorder", "orva_recorderd", "orva_plot", "orva_collect",
                                    "sdi12_sim", "modem_sim"})
            QVERIFY2(description.contains(QLatin1String(program)), program);
        const QString maintainer =
            QString::fromUtf8(run(QStringLiteral("dpkg-deb"),
                                  {QStringLiteral("-f"), deb_, QStringLiteral("Maintainer")}));
        QVERIFY2(maintainer.contains(QLatin1Char('@')) &&
                     !maintainer.contains(QLatin1String("localhost")),
                 qPrintable(maintainer));
    }

    // Each manual page is the program's --help: it names the program's options.
    void manual_pages_tell_the_options() {
        QByteArray page;
        {
            QProcess unzip;
            unzip.start(QStringLiteral("gzip"),
                        {QStringLiteral("-dc"), in_root("/usr/share/man/man1/orva_collect.1.gz")});
            QVERIFY(unzip.waitForFinished(tool_deadline_ms));
            page = unzip.readAllStandardOutput();
        }
        QVERIFY2(page.startsWith(".TH orva_collect 1"), page.left(200).constData());
        QVERIFY(page.contains("\\-\\-password\\-file"));
        QVERIFY(page.contains(".SH SYNOPSIS"));
    }

    // Debian's own check of the package. What it still says, and why it is left, is listed in
    // accepted_tags.
    void lintian_finds_nothing() {
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed");
        // Accepted: the scripts restart and stop the running instances of the service template
        // (orva-recorderd@<user>) by pattern; deb-systemd-invoke, which lintian asks for, needs
        // each unit's name, and the instances are the users' own.
        const QStringList accepted_tags{QStringLiteral("maintainer-script-calls-systemctl")};
        QProcess check;
        check.start(lintian, {QStringLiteral("--no-tag-display-limit"), deb_});
        QVERIFY(check.waitForFinished(4 * tool_deadline_ms));
        QStringList findings;
        for (const QString& line : QString::fromUtf8(check.readAllStandardOutput())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("N:")))
                continue;
            bool accepted = false;
            for (const QString& tag : accepted_tags)
                accepted |= line.contains(QLatin1Char(' ') + tag);
            if (!accepted)
                findings << line;
        }
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }

    void maintainer_scripts_are_executable() {
        QTemporaryDir control;
        int code = -1;
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb_, control.path()}, &code);
        QCOMPARE(code, 0);
        for (const char* script : {"postinst", "prerm", "postrm"}) {
            const QFileInfo file(control.path() + QLatin1Char('/') + QLatin1String(script));
            QVERIFY2(file.isExecutable(), script);
            run(QStringLiteral("sh"), {QStringLiteral("-n"), file.filePath()}, &code);
            QVERIFY2(code == 0, script); // the shell reads it
        }
    }

    // The headless recorder links no widget or window library: it runs where there is no
    // display at all.
    void headless_recorder_needs_no_display_libraries() {
        const QByteArray dynamic = run(QStringLiteral("readelf"),
                                       {QStringLiteral("-d"), in_root("/usr/bin/orva_recorderd")});
        QVERIFY(dynamic.contains("libQt5Core"));
        QVERIFY(!dynamic.contains("libQt5Widgets"));
        QVERIFY(!dynamic.contains("libQt5Gui"));
    }

    void unit_file_verifies() {
        QFile unit(in_root("/usr/lib/systemd/system/orva-recorderd@.service"));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        QByteArray text = unit.readAll();
        QVERIFY(text.contains("\nExecStart=/usr/bin/orva_recorderd --log\n"));
        QVERIFY(text.contains("\nRestart=on-failure\n"));
        QVERIFY(text.contains("\nUser=%i\n"));
        QVERIFY(text.contains("\nWantedBy=multi-user.target\n"));
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed");
        // The unpacked program stands in for the installed one; an instance for a user that
        // exists on every system.
        QTemporaryDir units;
        text.replace("ExecStart=/usr/bin/", "ExecStart=" + root_.path().toUtf8() + "/usr/bin/");
        QFile copy(units.path() + QStringLiteral("/orva-recorderd@.service"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        copy.close();
        QProcess verify;
        verify.setWorkingDirectory(units.path());
        verify.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                               QStringLiteral("./orva-recorderd@root.service")});
        QVERIFY(verify.waitForFinished(tool_deadline_ms));
        const QByteArray said = verify.readAllStandardOutput() + verify.readAllStandardError();
        QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }

    void desktop_entries_validate() {
        const QString validate =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        for (const char* entry : {"orva-recorder", "orva-plot"}) {
            int code = -1;
            const QByteArray said = run(
                validate,
                {in_root(QStringLiteral("/usr/share/applications/%1.desktop").arg(entry))}, &code);
            QVERIFY2(code == 0 && said.trimmed().isEmpty(), said.constData());
        }
    }

    // The programs as installed: the simulator plays the demo bus, the headless recorder logs
    // it into a new folder tree, with its description files taken from the installation (a
    // site's own file put there is copied too).
    void unpacked_recorder_logs_the_simulator() {
        QFile site_file(in_root("/usr/share/orva/devices/site_probe.xml"));
        QVERIFY(site_file.open(QIODevice::WriteOnly));
        site_file.write("<!DOCTYPE DeviceConfig>\n<device>\n <main description=\"Site probe\" "
                        "cells=\"1\"/>\n</device>\n");
        site_file.close();

        test_home home;
        sim_process sim(in_root("/usr/bin/sdi12_sim"));
        const QString address = sim.start_tcp(in_root("/usr/share/doc/orva/examples/demo_bus.txt"));
        QVERIFY(!address.isEmpty());
        home.write(QStringLiteral("Config/config.xml"),
                   station_config(address, QStringLiteral("station.csv"), 1));

        recorderd_process recorder(in_root("/usr/bin/orva_recorderd"));
        recorder.start(home.path(), {QStringLiteral("--log")});
        QTRY_VERIFY_WITH_TIMEOUT(
            record_lines(home.read(QStringLiteral("LOG/station.csv"))).size() >= 3,
            station_deadline_ms);
        recorder.terminate();
        QCOMPARE(recorder.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(home.file(QStringLiteral("ORVA_INSTANCE"))));

        const QByteArray log = home.read(QStringLiteral("LOG/station.csv"));
        QCOMPARE(header_count(log), 1);
        QVERIFY2(record_lines(log).first().startsWith("0,"), log.constData());
        QVERIFY(QFileInfo(home.file(QStringLiteral("Devices/site_probe.xml"))).isFile());
        QVERIFY(QFileInfo(home.file(QStringLiteral("Devices/orva_temp01.xml"))).isFile());
        QVERIFY(QFileInfo(home.file(QStringLiteral("Devices/orva-guidev2.pdf"))).size() > 1000);
    }
};

QTEST_GUILESS_MAIN(tst_package)
#include "tst_package.moc"
