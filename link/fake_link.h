#pragma once

#include "bus_link.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// A link for tests: no device and no network. What is written is kept with the time it was
// written at, breaks included; what the test puts in is read back; an open can be made to fail.
// The test keeps the line (shared with the link) to look at it while the core owns the link.
struct fake_line {
    struct event {
        enum kind_t { bytes, break_on, break_off } kind;
        QByteArray data; // bytes
        qint64 at_ms;    // on the clock given to the link
    };
    QVector<event> events;
    QByteArray input; // what the next reads take, in order
    bool open_fails = false;
    QStringList open_errors; // reported when an open fails
    int opens = 0;
    bool open = false;

    // Everything written, in order, without the breaks.
    QByteArray written() const {
        QByteArray all;
        for (const event& e : events)
            if (e.kind == event::bytes)
                all += e.data;
        return all;
    }
};

class fake_link final : public bus_link {
public:
    fake_link(std::shared_ptr<fake_line> line, std::function<qint64()> now_ms)
        : line_(std::move(line))
        , now_ms_(std::move(now_ms)) {}

    bool open() override {
        ++line_->opens;
        line_->open = !line_->open_fails;
        return line_->open;
    }
    void close() override { line_->open = false; }
    bool is_open() const override { return line_->open; }
    QStringList errors() const override { return line_->open ? QStringList() : line_->open_errors; }
    int write(const QByteArray& bytes) override {
        if (!line_->open)
            return 0;
        line_->events.append({fake_line::event::bytes, bytes, now_ms_()});
        return bytes.size();
    }
    bool read_byte(char& c) override {
        if (!line_->open || line_->input.isEmpty())
            return false;
        c = line_->input.at(0);
        line_->input.remove(0, 1);
        return true;
    }
    bool wait_readable(int) override { return line_->open && !line_->input.isEmpty(); }
    bool set_break(bool on) override {
        if (!line_->open)
            return false;
        line_->events.append(
            {on ? fake_line::event::break_on : fake_line::event::break_off, {}, now_ms_()});
        return true;
    }

private:
    std::shared_ptr<fake_line> line_;
    std::function<qint64()> now_ms_;
};
