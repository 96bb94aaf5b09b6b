// The dial-out object: its settings, the requests from the GUI and the worker loop. The call
// itself is in dialout_cycle.cpp.

#include "dialout_worker.h"

#include "call_schedule.h"
#include "folders.h"
#include "serial_link.h"

#include <QFile>

#include <algorithm>

namespace {

// While waiting for a call the worker looks at the clock at least this often, so that a clock
// set forward (or a manual clock in a test) is noticed.
constexpr qint64 longest_wait_ms = 1000;

} // namespace

dialout_worker::dialout_worker(record_sink& records, core_clock& clock, QObject* parent)
    : worker_thread(parent)
    , records_(records)
    , clock_(clock) {}

dialout_worker::~dialout_worker() {
    stop_worker();
}

bool dialout_worker::dial_fits(const QString& dial) {
    const int framing = 5 + 2; // "ATDT " and CR LF
    return dial.toUtf8().size() + framing < send_buffer_bytes;
}

// ---------------------------------------------------------------- requests

void dialout_worker::reconfigure(int flags) {
    requests_.post([this, flags] {
        if (flags & reread_settings)
            read_settings();
        reported_problem_.clear(); // say again why no call comes, if none does
        // New settings: a call that failed before them is not tried again.
        call_failure_.clear();
        retries_done_ = 0;
        retry_ms_ = no_call;
        if (flags & reschedule)
            schedule();
        state_ = state_close;
    });
}

void dialout_worker::go_idle() {
    requests_.post([this] {
        close_port();
        next_call_ms_ = no_call;
        state_ = state_idle;
    });
}

// ---------------------------------------------------------------- settings

void dialout_worker::set_settings(const dialout_settings& s) {
    settings_.with([&](dialout_settings& current) {
        const int record = current.record;
        current = s;
        current.record = record;
    });
}

void dialout_worker::read_settings() {
    QFile file(folder_path(dialout_file_name(), config_folder));
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Applied onto the current settings in one locked step: what the file leaves out stays.
    if (!data.isEmpty())
        settings_.with([&](dialout_settings& current) { read_dialout_settings(data, current); });
    settings_read_ = true;
}

int dialout_worker::write_settings() {
    std::lock_guard<std::mutex> l(save_mutex_);
    return write_dialout_settings(folder_path(dialout_file_name(), config_folder), settings(),
                                  [this](const QString& line) { print(line); });
}

// ---------------------------------------------------------------- worker

void dialout_worker::run_once() {
    requests_.run_all();
    step();
}

void dialout_worker::run() {
    while (!requests_.stop_requested()) {
        idle_wait();
        run_once();
    }
    // The port was opened on this thread and is closed on it.
    port_.reset();
    mark_done();
}

// Between calls nothing is received (the port is closed), so the worker sleeps until the call
// is due or a request comes, instead of stepping a thousand times a second for days.
void dialout_worker::idle_wait() {
    const int s = state_.load();
    const qint64 call = next_call_ms_.load();
    if (s == state_idle || (s == state_wait_call && call == no_call)) {
        requests_.wait();
    } else if (s == state_wait_call) {
        const qint64 until_call = call - clock_.utc_ms() + 1;
        requests_.wait(
            std::chrono::milliseconds(std::clamp<qint64>(until_call, 1, longest_wait_ms)));
    } else {
        clock_.sleep_ms(1);
    }
}

QDateTime dialout_worker::next_call() const {
    const qint64 call = next_call_ms_.load();
    return call == no_call ? QDateTime() : QDateTime::fromMSecsSinceEpoch(call, Qt::LocalTime);
}

void dialout_worker::schedule() {
    if (retry_ms_ != no_call) {
        next_call_ms_ = retry_ms_;
        retry_ms_ = no_call;
        return;
    }
    const dialout_settings s = settings();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.utc_ms(), Qt::LocalTime);
    const QDateTime call = next_call_time(s, now);
    if (!call.isValid()) {
        next_call_ms_ = no_call;
        QString problem = schedule_problem(s);
        if (problem.isEmpty())
            problem = QStringLiteral("no call time found");
        if (problem != reported_problem_)
            print(QStringLiteral("No call scheduled: %1").arg(problem));
        reported_problem_ = problem;
        return;
    }
    reported_problem_.clear();
    if (call.toMSecsSinceEpoch() != next_call_ms_.load())
        print(QStringLiteral("Next call %1")
                  .arg(call.toString(QStringLiteral("ddd d MMM yyyy, "
                                                    "hh:mm:ss"))));
    next_call_ms_ = call.toMSecsSinceEpoch();
}

void dialout_worker::print(const QString& text) {
    Q_EMIT printline(text + QStringLiteral("\r\n"));
}
