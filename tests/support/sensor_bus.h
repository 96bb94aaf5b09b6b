#pragma once

#include "core_driver.h"
#include "loopback_peer.h"
#include "sdi12_core.h"
#include "test_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QtTest>
#include <functional>

// A core driven by hand on the test thread (manual clock) over a real TCP link whose far end
// the test plays: every command the core sends is answered from a table of replies, so a test
// decides exactly what the sensor says, or that it stays silent. The core's queued reports are
// delivered to the windows between turns, as the GUI thread's event loop would.
class sensor_bus {
public:
    sensor_bus() {
        drv.core.CommMode = 5;
        drv.core.set_port_text(peer.port_text());
        drv.core.open_link();
        drv.run_turns(1);
        QVERIFY(peer.accept());
        drv.after_turn = [this] { peer.wait_for_total(drv.access.bytes_sent()); };
    }

    sdi12_core& core() { return drv.core; }

    // The reply line to a command as it appears on the wire (without the "%" marker); sent with
    // CR LF. A command without an entry gets no answer.
    void answer(const QByteArray& command, const QByteArray& reply) { replies_[command] = reply; }
    // The command gets no answer.
    void silence(const QByteArray& command) { replies_.remove(command); }
    // A line with no text at all: only LF, so the core's reply is empty.
    void answer_empty_line(const QByteArray& command) { replies_[command] = QByteArray("\n"); }

    // Runs the core, playing the sensor, until `done` holds after a turn (false when it does not
    // within max_turns turns of 1 ms). At least one turn runs, so requests made before the call
    // have been taken up when `done` is first asked.
    bool serve_until(const std::function<bool()>& done, int max_turns = 40000) {
        for (int i = 0; i < max_turns; ++i) {
            drv.run_turns(1);
            const QByteArray got = peer.take_received(0);
            for (const QByteArray& command : got.split('%')) {
                if (command.isEmpty())
                    continue;
                heard << command;
                const auto reply = replies_.constFind(command);
                if (reply == replies_.constEnd())
                    continue;
                deliver(*reply == "\n" ? *reply : *reply + "\r\n");
            }
            QCoreApplication::processEvents();
            if (done())
                return true;
        }
        return false;
    }
    // Until a list request (options or identification) has run to its end.
    bool serve_list(int mode) {
        return serve_until([&] { return drv.core.mode.load() == mode && drv.core.run_flag == 0; });
    }
    // Until a single command has been answered or given up (the core then stays listening).
    bool serve_command() {
        return serve_until([&] {
            return drv.core.mode.load() == sdi12_core::mode_command && drv.access.step() == 9;
        });
    }

    test_home home;
    loopback_peer peer;
    core_driver drv;
    QList<QByteArray> heard; // every command the sensor received, in order

private:
    // The core reads what was sent before the clock moves on, however busy the machine is.
    void deliver(const QByteArray& bytes) {
        const quint64 before = drv.access.bytes_received();
        peer.send(bytes);
        QElapsedTimer waited;
        waited.start();
        while (drv.access.bytes_received() < before + quint64(bytes.size()) &&
               drv.core.run_flag.load() != 0 && waited.elapsed() < 10000)
            drv.core.run_once();
    }

    QMap<QByteArray, QByteArray> replies_;
};
