#pragma once

#include "sdi12_core.h"

// The core's worker-owned state, for tests that drive the worker by hand (run_once on the test
// thread) and look at what it did.
struct core_test_access {
    explicit core_test_access(sdi12_core& c)
        : core(c) {}
    sdi12_core& core;

    // The step of the part that runs in the core's mode (the logging program when idle).
    int& step() {
        switch (core.mode.load()) {
        case sdi12_core::mode_scan:
            return core.scan_.step_;
        case sdi12_core::mode_command:
        case sdi12_core::mode_option_list:
        case sdi12_core::mode_ident_list:
            return core.commands_.step_;
        default:
            return core.program_.step_;
        }
    }
    // How long the worker would wait for input before its next step (see sdi12_core::run).
    int quiet_ms() const { return core.quiet_ms(); }
    int& line_count() { return core.bus_.line_count; }
    int& byte_count() { return core.bus_.byte_count; }
    QByteArray& last_line() { return core.bus_.last_line; }
    QByteArray& rx_buf() { return core.bus_.rx_buf; }
    QByteArray& cmd_buf() { return core.program_.cmd_buf_; }
    int& prog_pos() { return core.program_.prog_pos_; }
    int& prog_high() { return core.program_.prog_high_; }
    int& ready_secs() { return core.program_.ready_secs_; }
    quint64 bytes_received() const { return core.bus_.bytes_received; }
    quint64 bytes_sent() const { return core.bus_.bytes_sent; }
    int record_last() const { return core.cycle_.record_last_; }
    qint64& next_log_time() { return core.cycle_.next_log_time_; }
    size_t pending_count() const { return core.program_.pending_.size(); }
    int cell_pointer() { return core.program_.cell_pointer(); }
    int highest_cell() { return core.program_.highest_cell(); }

    int classify(const QByteArray& line) {
        core.program_.cmd_buf_ = line;
        return core.program_.classify_line();
    }
    void store_values(const QVector<double>& values) { core.program_.store_values(values, {}); }
    void program_reset() { core.program_.program_reset(); }
    void program_fetch() { core.program_.program_fetch(); }
    // Suspends the section until ms from now.
    void program_suspend(int ms) {
        core.program_.program_suspend(core.clock_.tick_ms() + static_cast<quint32>(ms));
    }
    bool program_resume() { return core.program_.program_resume(); }
    void send_command(const QByteArray& c) { core.exchange_.send_command(c); }
    bool receive_step() { return core.exchange_.receive_step(); }
    bool link_open() const { return core.bus_.is_open(); }
    void parse_ident_reply(const QByteArray& line) { core.scan_.parse_ident_reply(line); }
    void write_log_record(int last) {
        core.records().write_own_record(core.log_time.load(), core.RecordUTC.load() != 0, last);
    }
    log_appender& log_writer() { return core.records().appender(); }
};
