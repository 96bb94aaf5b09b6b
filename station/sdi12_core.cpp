#include "sdi12_core.h"

#include "column_letters.h"
#include "comm_modes.h"
#include "record_text.h"

#include <algorithm>

namespace {

// The longest a request waits while the worker waits for input (the link's wait can't be woken
// by a request), and how long it sleeps at a time with nothing to do (requests wake it then).
constexpr int max_quiet_ms = 100;
constexpr int idle_wait_ms = 100;

} // namespace

sdi12_core::sdi12_core(variable_table& variables, core_clock& clock, QObject* parent)
    : worker_thread(parent)
    , variables_(variables)
    , clock_(clock)
    , context_{clock,
               *this,
               devices,
               variables,
               mode,
               run_flag,
               [this](const QString& text) { print(text); }}
    , records_(variables, [this](const QString& text) { print(text); })
    , bus_(
          clock, [this](const QString& text) { print(text); },
          [this](const QString& text) { Q_EMIT printline(text); })
    , exchange_(context_, bus_)
    , program_(context_, exchange_)
    , scan_(context_, exchange_,
            {[this] { Q_EMIT devlist_changed(); },
             [this](int found, int dropped) { Q_EMIT scan_finished(found, dropped); },
             [this] { program_.build(); }})
    , commands_(context_, exchange_,
                {[this] { Q_EMIT command_finished(); },
                 [this](int option) { Q_EMIT cmd_event(option); },
                 [this] { Q_EMIT multicommand_finished(); },
                 [this](int index) { Q_EMIT sdi12_ident_event(index); }})
    , cycle_(context_, exchange_, program_, records_, log_time,
             {[this] { do_open_link(); }, [this] { Q_EMIT end_of_log(); }}) {
    auto d = devices.lock();
    d->list.resize(device_count);
    for (int i = 0; i < device_count; ++i)
        d->list[i].addr = QString(index_to_address(i));
}

sdi12_core::~sdi12_core() {
    stop_worker();
}

void sdi12_core::stop_worker() {
    const bool was_running = isRunning();
    worker_thread::stop_worker();
    // Records still waiting for the log file get a last chance, and are kept in a spool file
    // when even that fails, rather than go with the process.
    if (was_running)
        records_.keep_waiting_records();
}

// ---------------------------------------------------------------- the worker

void sdi12_core::run() {
    mode = mode_idle;
    while (!requests_.stop_requested()) {
        // Between two steps the worker waits for what the current step waits for: the next byte
        // or its next deadline, whichever comes first; requests are taken at least every
        // max_quiet_ms. A state that reads no input sleeps until a request comes.
        const int quiet = run_flag.load() ? quiet_ms() : -1;
        if (quiet < 0) {
            requests_.wait(std::chrono::milliseconds(idle_wait_ms));
        } else if (quiet <= 1) {
            clock_.sleep_ms(1);
        } else {
            bus_.wait_for_input(qMin(quiet, max_quiet_ms));
        }
        run_once();
    }
    // Requests made just before the stop are still carried out (a stop of logging as the window
    // closes must reach the state file), but nothing is stepped any more.
    requests_.run_all();
    // The link was made on this thread and must be closed on it.
    bus_.close();
    mark_done();
}

void sdi12_core::run_once() {
    requests_.run_all();
    if (run_flag.load())
        step();
}

void sdi12_core::step() {
    switch (mode.load()) {
    case mode_scan:
        scan_.step();
        break;
    case mode_logging:
        cycle_.step();
        break;
    case mode_command:
        commands_.command_step();
        break;
    case mode_option_list:
        commands_.option_list_step();
        break;
    case mode_ident_list:
        commands_.ident_list_step();
        break;
    default:
        break;
    }
    if (paused_for_.load() != 0 && request_done())
        resume_after_pause();
    const int now_mode = mode.load();
    if (now_mode != prev_mode_)
        Q_EMIT mode_changed();
    prev_mode_ = now_mode;
}

int sdi12_core::quiet_ms() const {
    switch (mode.load()) {
    case mode_logging:
        return cycle_.quiet_ms();
    case mode_scan:
        return scan_.quiet_ms();
    case mode_command:
        return commands_.quiet_ms(true, command_requests::command_wait_ms);
    case mode_option_list:
        return commands_.quiet_ms(false, command_requests::command_wait_ms);
    case mode_ident_list:
        return commands_.quiet_ms(false, command_requests::ident_wait_ms);
    default:
        return -1;
    }
}

// Reporting is not a change of the core's state, so const operations may print too. A message
// that follows echoed characters of an unfinished line starts a line of its own.
void sdi12_core::print(const QString& text) const {
    const QString start = bus_.end_echoed_line() ? QStringLiteral("\r\n") : QString();
    Q_EMIT const_cast<sdi12_core*>(this)->printline(start + text + QStringLiteral("\r\n"));
}

void sdi12_core::do_open_link() {
    const int comm_mode = CommMode.load();
    bus_.open(comm_mode, PortNo.load(), port_text());
    const QString problem = has_bus(comm_mode) ? bus_.open_problem() : QString();
    const bool changed = link_problem_.with([&](QString& p) {
        if (p == problem)
            return false;
        p = problem;
        return true;
    });
    if (changed)
        Q_EMIT link_changed();
}

bool sdi12_core::link_usable() const {
    return !has_bus(CommMode.load()) || bus_.is_open();
}

bool sdi12_core::request_done() const {
    switch (mode.load()) {
    case mode_scan:
        return run_flag.load() == 0;
    case mode_command:
        return commands_.done(true);
    case mode_option_list:
    case mode_ident_list:
        return commands_.done(false);
    default:
        return true;
    }
}

namespace {

QString request_name(int mode) {
    switch (mode) {
    case sdi12_core::mode_scan:
        return QStringLiteral("scan");
    case sdi12_core::mode_command:
        return QStringLiteral("command");
    case sdi12_core::mode_option_list:
        return QStringLiteral("sensor settings");
    case sdi12_core::mode_ident_list:
        return QStringLiteral("identification");
    default:
        return QString();
    }
}

} // namespace

QString sdi12_core::logging_paused_for() const {
    return request_name(paused_for_.load());
}

QVector<int> sdi12_core::columns_outside_run() const {
    if (mode.load() != mode_logging && paused_for_.load() == 0)
        return {};
    const int last = cycle_.run_last_column.load();
    const QVector<QPair<QString, int>> started = cycle_.run_bindings.copy();
    QVector<int> columns;
    devices.with([&](const device_model& d) {
        for (int i = 0; i < d.list.size(); ++i) {
            const idev& dev = d.list.at(i);
            if (dev.cfg_file.isEmpty())
                continue;
            const bool same = started.value(i) == qMakePair(dev.cfg_file, dev.start_col);
            for (int c = dev.start_col; c <= dev.end_col; ++c)
                if ((!same || c > last) && !columns.contains(c))
                    columns.append(c);
        }
    });
    // A formula beyond the run's records is computed and shown but not logged. Before the
    // run's first record it still widens the records, so it is not outside yet.
    if (records_.count() > 0) {
        variables_.with([&](const QVector<var_itm>& table) {
            for (int c = last + 1; c < table.size(); ++c)
                if (!table.at(c).formula.trimmed().isEmpty() && !columns.contains(c))
                    columns.append(c);
        });
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Between two steps: the request has had its answer, so the bus is the logging's again.
void sdi12_core::resume_after_pause() {
    const QString what = logging_paused_for();
    paused_for_ = 0;
    mode = mode_logging;
    cycle_.resume_after_pause();
    run_flag = 1;
    print(QStringLiteral("Logging resumed after the %1, next record at %2")
              .arg(what, clock_time_text(cycle_.next_record_at.load(), RecordUTC.load() != 0)));
}

// ---------------------------------------------------------------- requests

void sdi12_core::open_link() {
    post([this] { do_open_link(); });
}

void sdi12_core::switch_link() {
    post([this] {
        const bool was_logging = mode.load() == mode_logging;
        if (was_logging) {
            cycle_.pause();
            print(QStringLiteral("Logging paused for the link change"));
        }
        do_open_link();
        if (!was_logging)
            return;
        cycle_.resume_after_pause();
        print(QStringLiteral("Logging resumed after the link change, next record at %1")
                  .arg(clock_time_text(cycle_.next_record_at.load(), RecordUTC.load() != 0)));
    });
}

void sdi12_core::set_link_maker(bus_io::link_maker maker) {
    post([this, maker = std::move(maker)] { bus_.set_link_maker(maker); });
}

void sdi12_core::release_port() {
    post([this] { bus_.release(); });
}

// A request of the user (a scan, a command) takes the core out of logging for as long as it
// needs the bus; a request made while another paused logging keeps it paused.
void sdi12_core::enter_mode(int new_mode) {
    if (mode.load() == mode_logging && new_mode != mode_logging) {
        cycle_.pause();
        print(QStringLiteral("Logging paused for the %1").arg(request_name(new_mode)));
    }
    if (mode.load() == mode_logging || paused_for_.load() != 0)
        paused_for_ = new_mode;
    mode = new_mode;
    run_flag = 1;
}

void sdi12_core::start_scan() {
    post([this] {
        if (!link_usable()) {
            const QString why = link_problem();
            print(QStringLiteral("No scan: %1").arg(why));
            Q_EMIT scan_refused(why);
            return;
        }
        scan_.start();
        enter_mode(mode_scan);
    });
}

void sdi12_core::start_stop_logging(int on) {
    post([this, on] {
        if (on != 0) {
            begin_logging(false);
            return;
        }
        paused_for_ = 0;
        mode = mode_idle;
        cycle_.start_stop(0);
    });
}

void sdi12_core::start_logging_on_open_link() {
    post([this] {
        do_open_link();
        if (!link_usable()) {
            const QString why = link_problem();
            print(QStringLiteral("Logging not started: %1").arg(why));
            Q_EMIT logging_refused(why);
            return;
        }
        begin_logging(false);
    });
}

void sdi12_core::resume_logging() {
    post([this] { begin_logging(true); });
}

// Requests run between two steps, so no step is in progress while the cycle is reset.
void sdi12_core::begin_logging(bool resume) {
    run_flag = 0;
    paused_for_ = 0;
    mode = mode_logging;
    if (resume)
        cycle_.resume();
    else
        cycle_.start_stop(1);
    run_flag = 1;
}

void sdi12_core::do_cmd(QString command, int option) {
    post([this, command, option] {
        commands_.start_command(command, option);
        enter_mode(mode_command);
    });
}

void sdi12_core::do_multicmd(QVector<dev_opt>* dolist, QString addr) {
    post([this, dolist, addr] {
        commands_.start_option_list(dolist, addr);
        enter_mode(mode_option_list);
    });
}

void sdi12_core::do_identify_doc(QVector<sdi12ident_itm>* list, QString addr) {
    post([this, list, addr] {
        commands_.start_ident_list(list, addr);
        enter_mode(mode_ident_list);
    });
}

// ---------------------------------------------------------------- shared model

QString sdi12_core::mode_name() const {
    switch (mode.load()) {
    case mode_scan:
        return QStringLiteral("SCANNING");
    case mode_logging:
        return QStringLiteral("LOGGING");
    default:
        return QStringLiteral("IDLE");
    }
}

void sdi12_core::new_log_file_name() {
    set_log_file_name(dated_log_file_name(log_file_name()));
}

void sdi12_core::run_formula_pass() {
    for (int column : records_.run_formula_pass())
        set_cell_pointer(cell_move::to, column);
}
