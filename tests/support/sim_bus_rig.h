#pragma once

#include "bus_config_reader.h"
#include "core_driver.h"
#include "loopback_peer.h"
#include "sim_bus.h"
#include "test_home.h"

#include <QElapsedTimer>
#include <QtTest>

// A core driven by hand on the manual clock, talking over a real TCP link to the bus simulator's
// sensors run in this process on the same clock: a 45 s measurement takes no real time, and
// every fault of the simulator happens at a known moment. Whatever the bus sends is read by the
// core before the clock moves on, so the outcome does not depend on how busy the machine is.
class sim_bus_rig {
public:
    explicit sim_bus_rig(const QByteArray& bus_text, const bus_framing& framing = {})
        : bus(read(bus_text), framing) {
        drv.core.CommMode = 5;
        drv.core.set_port_text(peer.port_text());
        drv.core.set_log_file_name(QStringLiteral("test.csv"));
        drv.core.open_link();
        drv.run_turns(1);
        QVERIFY(peer.accept());
        drv.after_turn = [this] { peer.wait_for_total(drv.access.bytes_sent()); };
    }

    void set_program(const QStringList& program) {
        drv.core.devices.with([&](sdi12_core::device_model& d) { d.log_program = program; });
    }

    // Runs one millisecond of bus time per turn until `done` holds (false when it does not
    // within max_ms).
    bool run_until(const std::function<bool()>& done, qint64 max_ms = 600000) {
        for (qint64 i = 0; i < max_ms; ++i) {
            if (done())
                return true;
            turn();
        }
        return done();
    }
    void run_ms(qint64 ms) {
        for (qint64 i = 0; i < ms; ++i)
            turn();
    }

    // Logging until `records` records are written.
    bool log_records(int records, qint64 max_ms = 600000) {
        drv.core.LogInterval = 3600;
        if (!logging_) {
            drv.core.start_stop_logging(1);
            logging_ = true;
        }
        return run_until([&] { return drv.core.record_counter() >= records; }, max_ms);
    }

    QByteArray log() const { return home.read(QStringLiteral("LOG/test.csv")); }
    QList<QByteArray> records() const {
        QList<QByteArray> lines = log().split('\n');
        lines.removeAll(QByteArray());
        for (QByteArray& line : lines)
            line = line.trimmed();
        return lines;
    }
    // The value fields (from column D on) of record n.
    QList<QByteArray> values(int n) const {
        const QList<QByteArray> fields = records().value(n + 1).split(',');
        return fields.mid(3);
    }
    int count_lines(const QString& line) const { return drv.count_lines(line); }
    int count_containing(const QString& text) const {
        int n = 0;
        for (const QString& line : drv.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    test_home home;
    loopback_peer peer;
    core_driver drv;
    sim_bus bus;
    QList<QByteArray> heard; // every command the bus received, in order

private:
    static bus_config read(const QByteArray& text) {
        QString error;
        const std::optional<bus_config> config = read_bus_config(text, &error);
        if (!config)
            qFatal("test bus file does not read: %s", qPrintable(error));
        return *config;
    }

    void turn() {
        drv.turn();
        const qint64 now = drv.clock.utc_ms();
        for (const QByteArray& command : peer.take_received().split('%')) {
            if (command.isEmpty())
                continue;
            heard << command;
            bus.command_received(command, now);
        }
        const bus_output out = bus.take_due(now);
        if (!out.bytes.isEmpty()) {
            peer.send(out.bytes);
            sent_ += quint64(out.bytes.size());
        }
        deliver();
    }

    // The core reads what was sent before the clock moves on. A state that reads nothing (no
    // logging, no request) is not waited for long.
    void deliver() {
        QElapsedTimer waited;
        waited.start();
        while (drv.access.bytes_received() < sent_ && waited.elapsed() < 10000) {
            drv.core.run_once();
            peer.wait_for_total(drv.access.bytes_sent());
            if (!reading() && waited.elapsed() > 200)
                break;
        }
    }
    bool reading() const {
        const int mode = drv.core.mode.load();
        return drv.core.run_flag.load() != 0 && mode >= sdi12_core::mode_scan &&
               mode <= sdi12_core::mode_ident_list;
    }

    quint64 sent_ = 0;
    bool logging_ = false;
};
