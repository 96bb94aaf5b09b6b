/*
 * Runs the built sdi12_sim program as a child process and checks what a user sees: the help text,
 * refusals with their exit codes and stderr messages, bus file errors, a taken port, serving TCP
 * and linking a pty. The program and the demo bus are found through build-time path macros.
 * first_line reads the address or link the program announces on stdout; ends_on_sigterm stops it
 * and expects a clean exit. Each slot starts its own QProcess. The long-running slots must read
 * the announced line before connecting, and must stop the program before reading stderr so that
 * the whole trace is there.
 */
#include "sim_client.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One bound for every wait in this file: process start and end, the first stdout line, connecting,
// and each QTRY comparison.
constexpr int wait_ms = 10000;

QString sim_program() {
    return QStringLiteral(ORVA_BIN_DIR "/tools/sdi12_sim/sdi12_sim");
}

QString demo_bus() {
    return QStringLiteral(ORVA_SOURCE_DIR "/tools/sdi12_sim/examples/demo_bus.txt");
}

// The first line the simulator prints on stdout, once it is there.
QString first_line(QProcess& sim) {
    // The wait ends when a whole line is buffered or when the program has stopped. On a timeout
    // the result is empty, so the caller's checks fail and print the empty line.
    if (!QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; },
                         wait_ms))
        return {};
    // Trimming drops the newline so that callers can anchor a pattern with $.
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

bool ends_on_sigterm(QProcess& sim) {
    // On Unix terminate() sends SIGTERM. The check passes only if the program handles the signal
    // and exits normally with code 0; being killed by the signal counts as a crash exit.
    sim.terminate();
    return sim.waitForFinished(wait_ms) && sim.exitStatus() == QProcess::NormalExit &&
           sim.exitCode() == 0;
}

} // namespace

// The sdi12_sim program as a user runs it: options, messages, exit codes, SIGTERM.
class tst_sim_program : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void help_explains_options_and_format() {
        QProcess sim;
        sim.start(sim_program(), {QStringLiteral("--help")});
        QVERIFY(sim.waitForFinished(wait_ms));
        QCOMPARE(sim.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
        // Each text is checked on its own so that a failure names the missing one.
        for (const char* text :
             {"--tcp", "--pty", "--link", "--rs485", "--prefix", "--echo", "--char-delay-ms",
              "--seed", "--trace", "[sensor <address>]", "fault = ", "Example"})
            QVERIFY2(help.contains(QLatin1String(text)), text);
    }

    // Each row gives the arguments, the expected exit code and a piece of stderr. Usage mistakes
    // exit with 1 and an unreadable bus file with 2.
    void refuses_wrong_use_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("message");
        const QString bus = demo_bus();
        QTest::newRow("no bus file")
            << QStringList{QStringLiteral("--tcp=0")} << 1 << "no bus file given";
        QTest::newRow("no transport") << QStringList{bus} << 1 << "choose one transport";
        QTest::newRow("two transports")
            << QStringList{QStringLiteral("--tcp=0"), QStringLiteral("--pty"), bus} << 1
            << "choose one transport";
        // 70000 is beyond the 16-bit port range.
        QTest::newRow("bad port") << QStringList{QStringLiteral("--tcp=70000"), bus} << 1
                                  << "--tcp takes [host:]port";
        QTest::newRow("bad prefix")
            << QStringList{QStringLiteral("--pty"), QStringLiteral("--prefix=ab"), bus} << 1
            << "--prefix takes one printable character";
        QTest::newRow("bad delay")
            << QStringList{QStringLiteral("--tcp=0"), QStringLiteral("--char-delay-ms=x"), bus} << 1
            << "--char-delay-ms takes";
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--baud=1200"), bus} << 1 << "Unknown option";
        // The expected text stops at the colon and space, so the error detail after it is not
        // checked.
        QTest::newRow("missing bus file")
            << QStringList{QStringLiteral("--tcp=0"), QStringLiteral("/nonexistent/bus.txt")} << 2
            << "/nonexistent/bus.txt: ";
    }
    void refuses_wrong_use() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QString, message);
        QProcess sim;
        sim.start(sim_program(), arguments);
        QVERIFY(sim.waitForFinished(wait_ms));
        QCOMPARE(sim.exitCode(), exit_code);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        // Every refusal must begin with the program name. The whole of stderr is printed on
        // failure.
        QVERIFY2(error.startsWith(QStringLiteral("sdi12_sim: ")) && error.contains(message),
                 qPrintable(error));
    }

    void bad_bus_file_names_the_line() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bus.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[sensor 1]\nident = x\nvalue = sine 1 2\n");
        file.close();
        QProcess sim;
        sim.start(sim_program(), {QStringLiteral("--tcp=0"), path});
        QVERIFY(sim.waitForFinished(wait_ms));
        QCOMPARE(sim.exitCode(), 2);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(error.contains(path + QStringLiteral(": line 3: unknown value kind 'sine'")),
                 qPrintable(error));
    }

    void port_in_use_is_an_error() {
        // Port 0 lets the system pick a free port, and this server keeps it bound. The simulator's
        // listen on the same port must then fail with exit code 3, which is separate from the
        // codes for usage (1) and bus files (2).
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        QProcess sim;
        sim.start(sim_program(),
                  {QStringLiteral("--tcp=127.0.0.1:%1").arg(taken.serverPort()), demo_bus()});
        QVERIFY(sim.waitForFinished(wait_ms));
        QCOMPARE(sim.exitCode(), 3);
        const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(
            error.contains(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(taken.serverPort())),
            qPrintable(error));
    }

    void serves_tcp_until_terminated() {
        QProcess sim;
        // Here the port is a separate argument, unlike --tcp=0 elsewhere. Port 0 means the real
        // port is only known from the "listening on" line.
        sim.start(sim_program(), {QStringLiteral("--tcp"), QStringLiteral("0"),
                                  QStringLiteral("--trace"), demo_bus()});
        const QString line = first_line(sim);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));

        QTcpSocket client;
        received_bytes received(&client);
        // Capture group 1 holds the port digits from the announced line.
        client.connectToHost(QStringLiteral("127.0.0.1"), match.captured(1).toUShort());
        QVERIFY(client.waitForConnected(wait_ms));
        // The leading % is the marker the TCP side looks for. The reply is address 4 followed by
        // the sensor's identification and CR LF.
        client.write("%4I!");
        QTRY_COMPARE_WITH_TIMEOUT(received.bytes, QByteArray("414ORVA    OPTS01 1.0SN4004\r\n"),
                                  wait_ms);
        // stderr is read only after the program has ended, so the whole trace is buffered. The
        // trace shows the command without its marker and writes CR LF as escaped text.
        QVERIFY(ends_on_sigterm(sim));
        const QString trace = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(trace.contains(QStringLiteral("<- 4I!")) &&
                     trace.contains(QStringLiteral("-> 414ORVA    OPTS01 1.0SN4004\\r\\n")),
                 qPrintable(trace));
    }

    void pty_link_lives_as_long_as_the_program() {
        QTemporaryDir dir;
        // The dev folder does not exist yet in the fresh temporary folder, so the link appears
        // only if the program creates that folder.
        const QString link = dir.filePath(QStringLiteral("dev/COM3"));
        QProcess sim;
        sim.start(sim_program(), {QStringLiteral("--link"), link, demo_bus()});
        const QString line = first_line(sim);
        // The first line names the pty device under /dev/ and the link made to it.
        QVERIFY2(line.startsWith(QStringLiteral("pty /dev/")) &&
                     line.endsWith(QStringLiteral(" linked as ") + link),
                 qPrintable(line));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(ends_on_sigterm(sim));
        // The link must be gone after a clean SIGTERM exit, not only after the process ends.
        QVERIFY(!QFileInfo(link).isSymLink());
    }
};

QTEST_GUILESS_MAIN(tst_sim_program)
#include "tst_sim_program.moc"
