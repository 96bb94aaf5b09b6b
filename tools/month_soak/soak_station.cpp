#include "soak_station.h"

#include "budget_file.h"
#include "bus_config_reader.h"
#include "core_test_access.h"
#include "dialout_worker.h"
#include "folders.h"
#include "import_worker.h"
#include "logged_record.h"
#include "parse_vars_cfg.h"
#include "record_text.h"
#include "recorder_startup.h"
#include "sdi12_core.h"
#include "variable_table.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

namespace {

constexpr qint64 day_ms = 24 * 3600 * 1000LL;

// The demo bus's first three sensors: one value after aM!, three after aM!, six after aC! in
// two data replies; the bundled description files log them from D, E and H.
const char bus_text[] = "[bus]\nseed = %1\n"
                        "[sensor 1]\nident = 14ORVA    TEMP01 1.0SN1001\nmeasure_time = 1\n"
                        "value = noise 12.5 0.3 decimals=2\n"
                        "[sensor 2]\nident = 14ORVA    VWP200 2.1SN2002\nmeasure_time = 1\n"
                        "value = ramp 2500.0 -0.5\nvalue = noise 11.8 0.1 decimals=2\n"
                        "value = ramp 120.0 0.2\n"
                        "[sensor 3]\nident = 14ORVA    MULTI6 1.0SN3003\nmeasure_time = 2\n"
                        "concurrent = yes\nper_reply = 3\n"
                        "value = noise 20.0 0.5 decimals=2\nvalue = noise 21.0 0.5 decimals=2\n"
                        "value = noise 65.0 3.0 decimals=1\nvalue = noise 1013.0 2.0 decimals=1\n"
                        "value = ramp 12.60 -0.01\nvalue = fixed 0\n";

struct sensor_columns {
    char address;
    int first; // field of the record line: 3 is column D
    int count;
};
const sensor_columns layout[] = {{'1', 3, 1}, {'2', 4, 3}, {'3', 7, 6}};
constexpr int formula_field = 13; // column N: twice column D
constexpr int record_fields = 14;

bus_config soak_bus(quint32 seed) {
    QString error;
    const std::optional<bus_config> config =
        read_bus_config(QString::fromLatin1(bus_text).arg(seed).toLatin1(), &error);
    if (!config)
        qFatal("the soak's bus does not read: %s", qPrintable(error));
    return *config;
}

// The days of a month that the seed picks: a week of spring or of autumn whose summer-time
// change in Europe/Berlin comes on the run's third day, at a minute of the seed.
qint64 start_utc_ms(quint32 seed) {
    const QDate first = seed % 2 ? QDate(2026, 3, 27) : QDate(2026, 10, 23);
    const QDateTime start(first, QTime(0, int(seed * 7 % 60), int(seed * 13 % 60)), Qt::LocalTime);
    return start.toMSecsSinceEpoch() + 370;
}

// A file in a folder that has been made read-only (the soak runs as root, which a real
// read-only folder would not stop).
class read_only_file : public QFile {
public:
    using QFile::QFile;
    bool open(OpenMode) override {
        setErrorString(QString::fromLocal8Bit(std::strerror(EACCES)));
        return false;
    }
};

int offset_at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).offsetFromUtc();
}

// The local grid: the moments whose local clock reading is a whole multiple of the interval.
bool on_grid(qint64 seconds, int interval) {
    return (seconds + offset_at(seconds)) % interval == 0;
}

// How many moments of the local grid lie strictly between two times. A reading that summer
// time skips is no moment; one it repeats is two.
qint64 grid_points_between(qint64 from, qint64 to, int interval) {
    qint64 points = 0;
    const int offsets[] = {offset_at(from), offset_at(to)};
    for (int i = 0; i < (offsets[0] == offsets[1] ? 1 : 2); ++i) {
        const int offset = offsets[i];
        for (qint64 t = ((from + offset) / interval + 1) * interval - offset; t < to; t += interval)
            points += offset_at(t) == offset ? 1 : 0;
    }
    return points;
}

} // namespace

// Everything of the recorder that a kill throws away: the process's memory.
struct soak_station::recorder {
    explicit recorder(core_clock& clock)
        : core(variables, clock)
        , access(core)
        , vars(variables)
        , remote(core.records(), clock)
        , importer(core.records(), clock)
        , startup(core, remote, importer, vars) {}

    variable_table variables;
    sdi12_core core;
    core_test_access access;
    parse_vars_cfg vars;
    dialout_worker remote;
    import_worker importer;
    recorder_startup startup;
};

soak_station::soak_station(soak_options options)
    : options_(std::move(options))
    , clock_(start_utc_ms(options_.seed), 0xFFFFFFFFu - quint32(1.5 * day_ms))
    , bus_(soak_bus(options_.seed)) {
    for (const char address : {'1', '2', '3'})
        sensors_.push_back(bus_.sensor_at(address));
    bus_.on_reply = [this](const QByteArray& command, const QByteArray& reply) {
        sent_.heard(command, reply);
    };
}

soak_station::~soak_station() = default;

// The first few of each kind of fault found, so that one kind does not hide the others.
void soak_station::problem(const char* kind, const QString& text) {
    if (++problem_kinds_[kind] <= 4)
        figures_.problems << text;
    else
        ++figures_.problems_not_shown;
}

void soak_station::prepare_home() {
    const QString home = options_.home;
    for (const char* sub : {"Devices", "Config", "LOG", "temp", "dev"})
        QDir(home).mkpath(QLatin1String(sub));
    install_bundled_files();
    QFile config(folder_path(QStringLiteral("config.xml"), config_folder));
    config.open(QIODevice::WriteOnly);
    config.write(
        "<!DOCTYPE CoreConfig>\n<main>\n <config PortNo=\"" +
        QByteArray(options_.serial ? "3" : "soak-bus:4001") + "\" LogInterval=\"" +
        QByteArray::number(options_.interval_s) + "\" Filename=\"soak.csv\" CommMode=\"" +
        QByteArray(options_.serial ? "0" : "5") +
        "\" ScanPause=\"200\" ResumeLogging=\"1\" RecordUTC=\"0\"/>\n"
        " <device addr=\"1\" id=\"114ORVA    TEMP01 1.0SN1001\" config=\"orva_temp01.xml\" "
        "start=\"D\"/>\n"
        " <device addr=\"2\" id=\"214ORVA    VWP200 2.1SN2002\" config=\"orva_vwp200.xml\" "
        "start=\"E\"/>\n"
        " <device addr=\"3\" id=\"314ORVA    MULTI6 1.0SN3003\" config=\"orva_multi6.xml\" "
        "start=\"H\"/>\n</main>\n");
    config.close();
    QFile varlist(folder_path(QStringLiteral("varlist.xml"), config_folder));
    varlist.open(QIODevice::WriteOnly);
    varlist.write("<!DOCTYPE Config>\n<config>\n <var col=\"N\" name=\"Twice\" units=\"degC\" "
                  "formula=\"=D*2\" user1=\"\" alarm0=\"\" alarm1=\"\" alarm2=\"\" alarm3=\"\"/>\n"
                  "</config>\n");
    varlist.close();
    console_file_.setFileName(options_.home + QStringLiteral("/console.txt"));
    console_file_.open(QIODevice::WriteOnly);
    announced_file_.setFileName(options_.home + QStringLiteral("/announced.txt"));
    announced_file_.open(QIODevice::WriteOnly);
}

std::unique_ptr<QFile> soak_station::make_log_file(const QString& path) {
    switch (disk_) {
    case disk_no_room:
        return std::make_unique<budget_disk::file>(path, full_disk_);
    case disk_read_only:
        return std::make_unique<read_only_file>(path);
    default:
        return std::make_unique<QFile>(path);
    }
}

// The start-up of the headless recorder, on this thread instead of a worker's: the variable
// list, config.xml, the link, the description files, and logging started (the first time, as
// the user starts it) or taken up again (after a kill, as the start-up does by itself).
void soak_station::start_recorder(bool first) {
    recorder_ = std::make_unique<recorder>(clock_);
    sdi12_core& core = recorder_->core;
    QObject::connect(&core, &sdi12_core::printline, [this](const QString& t) { console(t); });
    recorder_->startup.load_variables();
    core.read_core_config();
    core.set_link_maker([this](int, int, const QString&) -> std::unique_ptr<bus_link> {
        return std::make_unique<soak_link>(wire_, options_.serial);
    });
    core.open_link();
    recorder_->startup.load_sensors();
    core.records().appender().set_file_maker(
        [this](const QString& path) { return make_log_file(path); });
    core.set_record_listener([this](const logged_record& r) { check_record(r); });
    ++figures_.runs;
    first_of_run_ = true;
    if (first)
        core.start_stop_logging(1);
    else if (!recorder_->startup.resume_if_due())
        problem("resume", QStringLiteral("the recorder did not resume logging after a kill"));
}

void soak_station::kill_recorder(qint64 down_ms) {
    ++figures_.kills;
    // Records waiting for a disk that can't be written die with the process: the console said
    // they were kept in memory.
    figures_.lost_at_kill += recorder_->core.records().appender().waiting();
    recorder_.reset();
#ifdef __GLIBC__
    // A killed process gives all its memory back; the heap it freed is given back here, so that
    // memory growth over the month is the station's and not this process's restarts.
    malloc_trim(0);
#endif
    wire_.drop();
    clock_.advance(down_ms);
    // What the sensors said meanwhile went to nobody.
    bus_.take_due(clock_.monotonic_ms());
    wire_.to_bus.clear();
    start_recorder(false);
}

void soak_station::console(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    console_file_.write(bytes);
    figures_.console_bytes += bytes.size();
    if (text.contains(QLatin1String("Resuming logging after a restart"))) {
        ++figures_.resumes_said;
        restarted_ = true;
    }
    static const QRegularExpression skipped(QStringLiteral(": (\\d+) records? not taken"));
    const QRegularExpressionMatch said_skipped = skipped.match(text);
    if (said_skipped.hasMatch())
        skips_said_ += said_skipped.captured(1).toLongLong();
    if (text.contains(QLatin1String("System clock stepped"))) {
        ++figures_.clock_steps_said;
        stepped_ = true;
    }
}

void soak_station::apply(const soak_event& event) {
    ++figures_.faults_applied;
    if (options_.verbose)
        std::printf("%8.3f h  %s\n", event.at_ms / 3600000.0, qPrintable(event.text()));
    switch (event.kind) {
    case soak_event::sensor_fault:
        sensors_[size_t(event.sensor)]->faults() = fault_set({event.fault});
        break;
    case soak_event::sensor_healthy:
        sensors_[size_t(event.sensor)]->faults() = fault_set();
        break;
    case soak_event::swap_sensors:
    case soak_event::unswap_sensors: {
        const bool swapped = event.kind == soak_event::swap_sensors;
        sensors_[0]->set_address(swapped ? '2' : '1');
        sensors_[1]->set_address(swapped ? '1' : '2');
        break;
    }
    case soak_event::link_down:
        link_back_ms_ = -1;
        if (links_down_++ == 0) {
            wire_.reachable = false;
            wire_.drop();
        }
        break;
    case soak_event::link_up:
        if (--links_down_ == 0) {
            wire_.reachable = true;
            link_back_ms_ = clock_.monotonic_ms();
        }
        break;
    case soak_event::disk_full:
        disk_ = disk_no_room;
        full_disk_.room = event.amount;
        break;
    case soak_event::log_read_only:
        disk_ = disk_read_only;
        break;
    case soak_event::disk_ok:
        disk_ = disk_fine;
        break;
    case soak_event::clock_step:
        ++figures_.clock_steps;
        clock_.set_utc_ms(clock_.utc_ms() + event.amount);
        break;
    case soak_event::kill:
        kill_recorder(event.amount);
        break;
    }
}

// One turn of the worker's loop, and the time it waits before the next: as long as the engine
// has nothing to do unless a byte comes, but not beyond the bus's next byte or the next fault.
void soak_station::turn(qint64 next_event_ms) {
    sdi12_core& core = recorder_->core;
    const qint64 now = clock_.monotonic_ms();
    const bus_output out = bus_.take_due(now);
    if (!out.bytes.isEmpty() && wire_.reachable)
        wire_.to_core += out.bytes;
    const quint64 received = recorder_->access.bytes_received();
    core.run_once();
    take_commands(now);
    if (wire_.has_input() && recorder_->access.bytes_received() != received)
        return; // more has come in: the worker reads on without waiting
    const int quiet = core.run_flag.load() ? recorder_->access.quiet_ms() : -1;
    qint64 wait = quiet < 0 ? 1000 : qMax(1, quiet);
    if (const std::optional<qint64> due = bus_.next_due_ms())
        wait = qMin(wait, qMax<qint64>(1, *due - now));
    wait = qMin(wait, qMax<qint64>(1, next_event_ms - now));
    clock_.advance(wait);
}

// The commands the station has put on the wire: after a "%" each for a converter, ending in "!"
// on an SDI-12 line (the break before each is not on the wire).
void soak_station::take_commands(qint64 now) {
    if (!options_.serial) {
        for (const QByteArray& command : wire_.to_bus.split('%'))
            if (!command.isEmpty())
                bus_.command_received(command, now);
        wire_.to_bus.clear();
        return;
    }
    int end = 0;
    while ((end = wire_.to_bus.indexOf('!')) >= 0) {
        bus_.command_received(wire_.to_bus.left(end + 1), now);
        wire_.to_bus.remove(0, end + 1);
    }
}

// Each record as it is handed to the log file: its values against what the sensors sent, its
// formula column, its place on the interval grid and its distance from the record before.
void soak_station::check_record(const logged_record& record) {
    ++figures_.records_announced;
    announced_file_.write(record.line + "\r\n");
    const QList<QByteArray> fields = record.line.split(',');
    if (fields.size() != record_fields) {
        problem("width", QStringLiteral("record %1 has %2 fields: %3")
                             .arg(record.number)
                             .arg(fields.size())
                             .arg(QString::fromLatin1(record.line)));
        return;
    }
    for (const sensor_columns& s : layout) {
        QVector<QByteArray> logged;
        for (int i = 0; i < s.count; ++i) {
            logged << fields.at(s.first + i);
            if (logged.back() == "nan")
                ++figures_.nan_values;
            else
                ++figures_.values;
        }
        if (!sent_.matches(s.address, logged)) {
            for (const QByteArray& text : logged)
                figures_.wrong_values += text == "nan" ? 0 : 1;
            QStringList texts;
            for (const QByteArray& t : logged)
                texts << QString::fromLatin1(t);
            problem("value", QStringLiteral("record %1 (%2): sensor %4 did not send %5")
                                 .arg(record.number, record_time_text(record.utc_seconds, false))
                                 .arg(QLatin1Char(s.address))
                                 .arg(texts.join(QLatin1Char(','))));
        }
    }
    // A link that is back must bring values again within a few cycles, whatever broke it.
    if (link_back_ms_ >= 0) {
        bool any = false;
        for (int i = 3; i < formula_field; ++i)
            any = any || fields.at(i) != "nan";
        const qint64 since = clock_.monotonic_ms() - link_back_ms_;
        if (any) {
            link_back_ms_ = -1;
        } else if (since > qMax(30 * 60000LL, 10 * interval_ms())) {
            ++figures_.link_not_back;
            problem("link", QStringLiteral("record %1 (%2): no value since the link came back %3 "
                                           "minutes ago")
                                .arg(record.number, record_time_text(record.utc_seconds, false))
                                .arg(since / 60000));
            link_back_ms_ = -1;
        }
    }
    const QByteArray d = fields.at(3);
    const QByteArray twice = d == "nan" ? QByteArray("nan") : log_value_text(d.toDouble() * 2);
    if (fields.at(formula_field) != twice) {
        ++figures_.wrong_formulas;
        problem("formula", QStringLiteral("record %1: formula column %2 for D %3")
                               .arg(record.number)
                               .arg(QString::fromLatin1(fields.at(formula_field)))
                               .arg(QString::fromLatin1(d)));
    }

    // The grid points between this record and the one before: each must have been said to be
    // missed (the recorder was down, or a cycle ran over it). Across a wall-clock step the grid
    // starts again, which the console said.
    const qint64 at = record.utc_seconds;
    if (have_previous_ && !stepped_) {
        const qint64 skipped = grid_points_between(previous_at_, at, options_.interval_s);
        if (at <= previous_at_) {
            ++figures_.extra_records;
            problem("extra", QStringLiteral("record %1 (%2) is not later than the one before")
                                 .arg(record.number, record_time_text(at, false)));
        } else if (skipped > 0) {
            if (restarted_) {
                figures_.down_intervals += skipped;
            } else if (skips_said_ == skipped) {
                figures_.overrun_intervals += skipped;
            } else {
                figures_.unaccounted += skipped;
                problem("interval",
                        QStringLiteral("%1 interval(s) without a record or a reason before record "
                                       "%2 (%3)%4")
                            .arg(skipped)
                            .arg(record.number, record_time_text(at, false))
                            .arg(skips_said_ ? QStringLiteral(", %1 said").arg(skips_said_)
                                             : QString()));
            }
        }
    }
    if (!first_of_run_ && !stepped_ && !on_grid(record.utc_seconds, options_.interval_s)) {
        ++figures_.off_grid;
        problem("grid", QStringLiteral("record %1 (%2) is off the interval grid")
                            .arg(record.number, record_time_text(record.utc_seconds, false)));
    }
    have_previous_ = true;
    previous_at_ = at;
    first_of_run_ = false;
    restarted_ = false;
    stepped_ = false;
    skips_said_ = 0;
}

qint64 soak_station::rss_kb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

bool soak_station::run() {
    QElapsedTimer running;
    running.start();
    prepare_home();
    start_recorder(true);
    const std::vector<soak_event> plan = plan_faults(options_.seed, options_.days);
    size_t next = 0;
    const qint64 end = options_.days * day_ms;
    qint64 next_day = day_ms;
    while (clock_.monotonic_ms() < end) {
        while (next < plan.size() && plan[next].at_ms <= clock_.monotonic_ms())
            apply(plan[next++]);
        turn(next < plan.size() ? plan[next].at_ms : end);
        if (clock_.monotonic_ms() >= next_day) {
            if (next_day == 2 * day_ms) {
                figures_.rss_day2_kb = rss_kb();
                figures_.console_bytes_day2 = figures_.console_bytes;
            }
            if (options_.verbose)
                std::printf("day %lld: %lld records, RSS %lld kB\n", next_day / day_ms,
                            figures_.records_announced, rss_kb());
            std::fflush(stdout);
            next_day += day_ms;
        }
    }
    figures_.rss_end_kb = rss_kb();
    recorder_->core.start_stop_logging(0);
    recorder_->core.run_once();
    recorder_.reset();
    console_file_.close();
    announced_file_.close();
    check_log_file();
    figures_.intervals = options_.days * 86400LL / options_.interval_s;
    figures_.seconds = running.elapsed() / 1000.0;
    return figures_.problems.isEmpty();
}

// The log file as it is on disk: one header, whole lines only, record numbers that only go up,
// and every line one that was handed over, in the order it was.
void soak_station::check_log_file() {
    QFile log(folder_path(QStringLiteral("soak.csv"), log_folder));
    if (!log.open(QIODevice::ReadOnly)) {
        problem("log", QStringLiteral("no log file"));
        return;
    }
    const QByteArray all = log.readAll();
    figures_.log_bytes = all.size();
    QFile announced(announced_file_.fileName());
    announced.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = all.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    else if (!lines.isEmpty()) {
        ++figures_.torn_lines;
        problem("torn", QStringLiteral("the log ends in the middle of a line"));
    }
    qint64 last_number = -1;
    for (const QByteArray& raw : lines) {
        if (!raw.endsWith('\r')) {
            ++figures_.torn_lines;
            problem("torn",
                    QStringLiteral("a line without CR LF: %1").arg(QString::fromLatin1(raw)));
            continue;
        }
        const QByteArray line = raw.left(raw.size() - 1);
        if (line.startsWith("Record,")) {
            ++figures_.headers;
            continue;
        }
        if (line.count(',') != record_fields - 1) {
            ++figures_.torn_lines;
            problem("torn", QStringLiteral("a torn line: %1").arg(QString::fromLatin1(line)));
            continue;
        }
        ++figures_.records_in_log;
        const qint64 number = line.left(line.indexOf(',')).toLongLong();
        if (number <= last_number) {
            ++figures_.repeated_numbers;
            problem("number",
                    QStringLiteral("record number %1 after %2").arg(number).arg(last_number));
        }
        last_number = number;
        // The line must be the next one handed over that is still to come; those skipped were
        // lost.
        bool found = false;
        while (!announced.atEnd()) {
            if (announced.readLine() == raw + '\n') {
                found = true;
                break;
            }
            ++figures_.records_lost;
        }
        if (!found) {
            problem("log",
                    QStringLiteral("a line nobody wrote: %1").arg(QString::fromLatin1(line)));
            break;
        }
    }
    while (!announced.atEnd()) {
        announced.readLine();
        ++figures_.records_lost;
    }
    if (figures_.headers != 1)
        problem("header",
                QStringLiteral("%1 headers in the log; one run, one header").arg(figures_.headers));
    if (figures_.records_lost != figures_.lost_at_kill)
        problem("lost", QStringLiteral("%1 records handed to the log never reached it")
                            .arg(figures_.records_lost));
}
