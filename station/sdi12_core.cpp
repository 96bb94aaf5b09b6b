#include "sdi12_core.h"

#include "column_letters.h"
#include "formula.h"
#include "text_limits.h"
#include "variable_table.h"

namespace {

// The longest a request waits while the worker waits for input (the link's wait can't be woken
// by a request), and how long it sleeps at a time with nothing to do (requests wake it then).
constexpr int max_quiet_ms = 100;
constexpr int idle_wait_ms = 100;

} // namespace

sdi12_core::sdi12_core(variable_table& variables, core_clock& clock, QObject* parent)
    : worker_thread(parent)
    , variables_(variables)
    , clock_(clock) {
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
    // Records still waiting for the log file get a last chance before they would be lost.
    if (was_running)
        records_.write_waiting_records();
}

// ---------------------------------------------------------------- the worker

void sdi12_core::run_once() {
    requests_.run_all();
    if (run_flag.load())
        step();
}

void sdi12_core::run_formula_pass() {
    for (int column : records_.run_formula_pass())
        set_cell_pointer(cell_move::to, column);
}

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

void sdi12_core::step() {
    switch (mode.load()) {
    case mode_scan:
        scan_step();
        break;
    case mode_logging:
        logging_step();
        break;
    case mode_command:
        command_step();
        break;
    case mode_option_list:
        option_list_step();
        break;
    case mode_ident_list:
        ident_list_step();
        break;
    default:
        break;
    }
    const int now_mode = mode.load();
    // A request of the user (a scan, a command) that took the core out of logging ended it.
    if (logging_remembered_ && now_mode != mode_logging)
        remember_logging(false);
    if (now_mode != prev_mode_)
        Q_EMIT mode_changed();
    prev_mode_ = now_mode;
}

// Reporting is not a change of the core's state, so const operations may print too. A message
// that follows echoed characters of an unfinished line starts a line of its own.
void sdi12_core::print(const QString& text) const {
    const QString start = bus_.end_echoed_line() ? QStringLiteral("\r\n") : QString();
    Q_EMIT const_cast<sdi12_core*>(this)->printline(start + text + QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------- requests

void sdi12_core::open_link() {
    post([this] { do_open_link(); });
}

void sdi12_core::set_link_maker(bus_io::link_maker maker) {
    post([this, maker = std::move(maker)] { bus_.set_link_maker(maker); });
}

void sdi12_core::release_port() {
    post([this] { bus_.release(); });
}

void sdi12_core::start_scan() {
    post([this] { do_start_scan(); });
}

void sdi12_core::start_stop_logging(int on) {
    post([this, on] { do_start_stop_logging(on); });
}

void sdi12_core::resume_logging() {
    post([this] { begin_logging(true); });
}

void sdi12_core::do_cmd(QString command, int option) {
    post([this, command, option] {
        cmd_text_ = command;
        step_ = 1;
        mode = mode_command;
        run_flag = 1;
        cmd_option_ = option;
    });
}

void sdi12_core::do_multicmd(QVector<dev_opt>* dolist, QString addr) {
    post([this, dolist, addr] {
        opt_list_ = dolist;
        list_addr_ = addr;
        step_ = 100;
        list_index_ = 0;
        mode = mode_option_list;
        run_flag = 1;
    });
}

void sdi12_core::do_identify_doc(QVector<sdi12ident_itm>* list, QString addr) {
    post([this, list, addr] {
        ident_list_ = list;
        list_addr_ = addr;
        step_ = 100;
        list_index_ = 0;
        mode = mode_ident_list;
        run_flag = 1;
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

void sdi12_core::set_value(int column, double value) {
    variables_.set_value(column, value);
}

void sdi12_core::set_cell_pointer(cell_move how, int value) {
    cells_.with([&](cell_state& cells) {
        int pointer;
        if (how == cell_move::reset) {
            cells.pointer = 1;
            cells.highest = 1;
            return;
        }
        pointer = how == cell_move::next ? cells.pointer + 1 : value;
        pointer = qMin(pointer, 240);
        cells.pointer = pointer;
        cells.highest = qMax(cells.highest, pointer);
    });
}

QString sdi12_core::column_text(int column) const {
    return variables_.column_text(column);
}
