#pragma once

#include "core_clock.h"
#include "dialout_settings.h"
#include "guarded.h"
#include "worker_thread.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

class record_sink;
class serial_link;

// The remote-logger dial-out: at the scheduled times it calls a remote data logger through a
// modem, asks which records it holds, downloads those not fetched yet in batches of five and
// logs each one as a row of the recorder's own log. A call that fails says why and is tried
// again 10 minutes later, as often as the settings allow, before the schedule takes over. A state
// machine stepped once a millisecond on its own thread while a call is on; between calls the thread
// sleeps until the call is due or a request comes.
//
// Threads (see docs/threads.md): the state machine, the port and every byte on it belong to the
// worker. reconfigure() and go_idle() hand requests to it in call order. The settings sit behind
// a guard: the GSM dialog edits them while the worker counts records in them.
class dialout_worker : public worker_thread {
    Q_OBJECT
public:
    // The records downloaded go to `records`, the station's record sink.
    explicit dialout_worker(record_sink& records, core_clock& clock = default_clock(),
                            QObject* parent = nullptr);
    ~dialout_worker() override;

    enum reconfigure_bits { reread_settings = 1, reschedule = 2, all_bits = 255 };
    enum states {
        state_schedule = 0,
        state_wait_call = 1,
        state_open_port = 2,
        state_reset_modem = 10,
        state_reset_pause = 11,
        state_dial = 12,
        state_wait_connect = 13,
        state_hello = 20,
        state_wait_hello = 21,
        state_ask_start = 22,
        state_wait_start = 23,
        state_ask_last = 24,
        state_wait_last = 25,
        state_set_clock = 26,
        state_clock_pause = 27,
        state_count = 40,
        state_batch = 41,
        state_download = 60,
        state_wait_records = 61,
        state_abort = 700,
        state_hangup = 800,
        state_guard_before = 801,
        state_escape = 802,
        state_guard_after = 803,
        state_hang_up = 804,
        state_hang_up_pause = 805,
        state_close = 990,
        state_idle = 20000
    };

    // The send buffer holds this many bytes with its terminating zero.
    static constexpr int send_buffer_bytes = 268;
    // Whether "ATDT " + dial + CR LF fits the send buffer.
    static bool dial_fits(const QString& dial);

    // ---- requests (any thread; carried out by the worker in call order) ----
    // Bit 0: read gsmdialout.xml again; bit 1: work out the next call again. Either way the
    // port is closed at once (no hang-up) and the cycle starts again from the schedule.
    void reconfigure(int flags);
    // The comm mode is no longer "Modem": close the port and make no calls until the next
    // reconfigure.
    void go_idle();

    // ---- settings (any thread) ----
    dialout_settings settings() const { return settings_.copy(); }
    // Takes every field but the record number, which only the download moves.
    void set_settings(const dialout_settings& settings);
    // Applies gsmdialout.xml as far as it reads.
    void read_settings();
    // Whether read_settings() has run at least once.
    bool settings_read() const { return settings_read_.load(); }
    // Writes gsmdialout.xml from the current settings: 0, or -1 when it cannot be written.
    int write_settings();

    // ---- worker ----
    // The worker loop's body: queued requests, then one step.
    void run_once();

    int state() const { return state_.load(); }
    // The next call, or an invalid date-time when none is scheduled (local time).
    QDateTime next_call() const;

Q_SIGNALS:
    void printline(QString text);
    void end_of_log();

protected:
    void run() override;

private:
    void print(const QString& text);
    void step();
    void idle_wait();
    void schedule();
    void open_port();
    void close_port();
    bool send(const QByteArray& text);
    void receive();
    void count_records();
    void take_record_line(qint64 now);
    void save_record(int record);
    void fail_call(const QString& why);
    void after_call(qint64 now);

    record_sink& records_;
    core_clock& clock_;

    guarded<dialout_settings> settings_;
    std::atomic<bool> settings_read_{false};
    std::mutex save_mutex_; // one writer of gsmdialout.xml at a time, the newest settings last

    std::atomic<int> state_{state_idle};
    static constexpr qint64 no_call = std::numeric_limits<qint64>::min();
    std::atomic<qint64> next_call_ms_{no_call};

    // ---- worker-owned ----
    qint64 short_deadline_ = 0; // ms since 1970
    qint64 reply_deadline_ = 0; // ms since 1970
    int start_record_ = 0;
    int last_record_ = 0;
    int batch_limit_ = 5;
    int batch_ = 0;
    int received_ = 0;
    unsigned line_mark_ = 0;
    std::unique_ptr<serial_link> port_;
    QByteArray rx_buf_;
    QByteArray current_line_;
    unsigned line_counter_ = 0;
    QString reported_problem_;  // the schedule problem last shown on the console
    QString call_failure_;      // why the call in progress failed; empty while it has not
    int call_records_ = 0;      // records stored in the call in progress
    int retries_done_ = 0;      // tries again since the last call the schedule made
    qint64 retry_ms_ = no_call; // the next try of a failed call, taken by the schedule step

    friend struct dialout_test_access;
};
