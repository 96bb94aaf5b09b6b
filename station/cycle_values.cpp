// What a record holds: which columns, and "no value" for those that got none in the cycle;
// and the health of the devices over a logging run.

#include "sdi12_core.h"
#include "variable_table.h"

#include <limits>

// At logging start: no value has arrived yet (the fixed columns start at 0), the record's width
// is what the program can fill, and the devices' health counts start again.
void sdi12_core::start_record_columns() {
    for (int i = 0; i < 1000; ++i)
        set_value(i, i < 3 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
    record_last_ = last_program_column();
    beyond_reported_ = false;
    known_counts_.clear();
    health_.assign({});
}

// Every value column of the record starts the cycle as "no value": a sensor that does not
// answer leaves NaN, never the value of an earlier cycle. No measurement is known yet either.
void sdi12_core::mark_missing_values() {
    measurements_ = {};
    const int last = qMax(record_last_, cells_.with([](const cell_state& c) { return c.highest; }));
    variables_.with([&](QVector<var_itm>& table) { mark_values_missing(table, 3, last); });
}

// Every record of a run has the width of the first: the columns the program can fill, and any
// the first cycle reached beyond them (a program set up by hand). A later value beyond them is
// not logged, and said so once.
int sdi12_core::record_width() {
    const int reached = cells_.with([](const cell_state& c) { return c.highest; });
    if (records_.count() == 0) {
        record_last_ = qMax(record_last_, reached);
    } else if (reached > record_last_ && !beyond_reported_) {
        beyond_reported_ = true;
        print(QStringLiteral("Columns %1 to %2 have values but are not in this run's records; "
                             "start logging again to log them")
                  .arg(record_last_ + 1)
                  .arg(reached));
    }
    return record_last_;
}

// Inside the record sink's write of a cycle's record: the formula columns it computed are
// reached by the record, which has the run's width.
int sdi12_core::record_last_column(const QVector<int>& formula_columns) {
    for (int column : formula_columns)
        set_cell_pointer(cell_move::to, column);
    const int last = record_width();
    cells_.with([last](cell_state& c) { c.highest = last; });
    return last;
}

// One console line per described device, and any other that misbehaved, when logging stops.
void sdi12_core::report_health() {
    const auto all = health_.copy();
    const QVector<bool> described = devices.with([](const device_model& d) {
        QVector<bool> flags;
        for (const idev& dev : d.list)
            flags.append(!dev.cfg_file.isEmpty());
        return flags;
    });
    for (int i = 0; i < device_count; ++i) {
        const device_health& h = all[static_cast<size_t>(i)];
        if (described.value(i) || !h.clean())
            print(QStringLiteral("Device %1 since logging started: %2")
                      .arg(index_to_address(i))
                      .arg(health_text(h)));
    }
}
