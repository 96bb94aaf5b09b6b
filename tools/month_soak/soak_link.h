#pragma once

#include "bus_link.h"

#include <QByteArray>
#include <QStringList>

// The wire between the station and the simulated bus, kept by the soak and shared with every
// link the station makes over its life: what the station sent, what the bus has put on the wire
// for it, and whether the converter at the far end can be reached at all.
struct soak_wire {
    QByteArray to_bus;  // written by the station, taken by the soak after each turn
    QByteArray to_core; // due from the bus, read by the station byte by byte
    int read_pos = 0;
    bool reachable = true;
    // Counts the connections that ended: a link made before a drop stays broken even when the
    // converter is back, as a TCP connection would.
    int drops = 0;

    bool has_input() const { return read_pos < to_core.size(); }
    void drop() {
        ++drops;
        to_core.clear();
        read_pos = 0;
    }
};

// A network converter's connection, or a serial adapter, without either: the bytes go through a
// soak_wire. A serial adapter that is unplugged is gone for the link that had it open.
class soak_link final : public bus_link {
public:
    soak_link(soak_wire& wire, bool serial)
        : wire_(wire)
        , serial_(serial) {}

    bool open() override {
        if (is_open())
            return true;
        connected_ = wire_.reachable;
        generation_ = wire_.drops;
        return connected_;
    }
    void close() override { connected_ = false; }
    bool is_open() const override {
        return connected_ && wire_.reachable && generation_ == wire_.drops;
    }
    QStringList errors() const override {
        if (is_open())
            return {};
        return {serial_ ? QStringLiteral("Can not open the soak adapter: No such file or directory")
                        : QStringLiteral("Can not connect to the soak bus: Connection refused")};
    }
    int write(const QByteArray& bytes) override {
        if (!is_open())
            return 0;
        wire_.to_bus += bytes;
        return bytes.size();
    }
    bool read_byte(char& c) override {
        if (!is_open() || !wire_.has_input())
            return false;
        c = wire_.to_core.at(wire_.read_pos++);
        if (wire_.read_pos == wire_.to_core.size()) {
            wire_.to_core.clear();
            wire_.read_pos = 0;
        }
        return true;
    }
    bool wait_readable(int) override { return is_open() && wire_.has_input(); }
    // A serial port holds the line in a break; a network connection has no line of its own.
    bool set_break(bool) override { return serial_ && is_open(); }

private:
    soak_wire& wire_;
    bool serial_;
    bool connected_ = false;
    int generation_ = 0;
};
