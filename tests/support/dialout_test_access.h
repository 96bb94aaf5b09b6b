#pragma once

#include "dialout_worker.h"

// The dial-out's worker-owned state, for tests that step it by hand (run_once on the test
// thread with a manual clock) and look at what it did.
struct dialout_test_access {
    explicit dialout_test_access(dialout_worker& r)
        : remote(r) {}
    dialout_worker& remote;

    void set_state(int state) { remote.state_ = state; }
    int& start_record() { return remote.start_record_; }
    int& last_record() { return remote.last_record_; }
    int& batch() { return remote.batch_; }
    QByteArray& current_line() { return remote.current_line_; }
    void set_record(int record) {
        remote.settings_.with([record](dialout_settings& s) { s.record = record; });
    }
    int record() const { return remote.settings().record; }
};
