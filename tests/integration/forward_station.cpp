// A station for the forwarding tests, as a process of its own so that a test can kill it:
// a core whose records go to the log file and, through the forwarder, to the broker that
// Config/forward.xml of $ORVA_HOME names.
//   forward_station <records> [--until-sent]
// Writes the records the way the file import does, prints "queued <n>", and then runs until it
// is killed, or with --until-sent until its outbox is empty ("sent"). Console lines and each
// new status line ("status: Forwarding: online, outbox 0") go to its output.

#include "mqtt_forwarder.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int records = args.value(1).toInt();
    const bool until_sent = args.contains(QStringLiteral("--until-sent"));

    variable_table variables{default_column_count};
    sdi12_core core{variables};
    core.set_log_file_name(QStringLiteral("station.csv"));
    variables.with([](QVector<var_itm>& t) {
        t[3].name = QStringLiteral("Level");
        t[3].units = QStringLiteral("m");
    });
    mqtt_forwarder forwarder;
    forwarder.session().retry_max_ms = 500;
    QObject::connect(&forwarder, &mqtt_forwarder::printline, &app, [](const QString& t) {
        std::fputs(t.trimmed().toLocal8Bit().constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    });
    QObject::connect(
        &forwarder, &mqtt_forwarder::status_changed, &app,
        [&forwarder] {
            static QString shown;
            const QString text = forwarder.status_text();
            if (text == shown)
                return;
            shown = text;
            std::printf("status: %s\n", text.toLocal8Bit().constData());
            std::fflush(stdout);
        },
        Qt::QueuedConnection);
    forwarder.reload_settings();
    forwarder.start();
    core.set_record_listener([&forwarder](const logged_record& r) { forwarder.add_record(r); });
    for (int i = 0; i < records; ++i) {
        variables.with([i](QVector<var_itm>& t) {
            t[0].value_text = QString::number(i);
            t[1].value_text = QStringLiteral("2024-03-01");
            t[2].value_text = QStringLiteral("10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
        });
        core.set_value(3, float(i) / 4);
        core.write_external_record(3);
    }
    std::printf("queued %d\n", forwarder.outbox_length());
    std::fflush(stdout);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (until_sent && forwarder.outbox_length() == 0) {
            std::printf("sent\n");
            std::fflush(stdout);
            app.quit();
        }
    });
    poll.start(50);
    const int code = app.exec();
    core.set_record_listener(nullptr);
    forwarder.stop();
    return code;
}
