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

// A network converter's connection without a network: the bytes go through a soak_wire.
class soak_link final : public bus_link {
public:
    explicit soak_link(soak_wire& wire)
        : wire_(wire) {}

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
        return is_open() ? QStringList()
                         : QStringList{QStringLiteral("Can not connect to the soak bus: "
                                                      "Connection refused")};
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
    bool set_break(bool) override { return false; }

private:
    soak_wire& wire_;
    bool connected_ = false;
    int generation_ = 0;
};
