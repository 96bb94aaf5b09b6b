/*
 * Builds a seeded, reproducible schedule of troubles for a soak run of a given number of days, and
 * words each event for a log. Most troubles come as windows: an "on" event plus an "off" event
 * carrying the same payload, with the off time clamped to a minute before the end. Each day gets
 * six sensor faults and two link drops at random times. Across the whole run it adds one sensor
 * swap, two disk-full spells, one read-only spell, three clock steps and repeated kills. The
 * random draws happen in a fixed order, and the finished list is sorted by time.
 */
#include "fault_plan.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr qint64 minute_ms = 60000;
// Equals 86,400,000 ms. Both constants are qint64, so days * day_ms is computed in 64 bits.
constexpr qint64 day_ms = 24 * 60 * minute_ms;

// Gives the adjective used in event text. Any kind not listed here prints as "other".
QString fault_name(fault_kind kind) {
    switch (kind) {
    case fault_kind::silent:
        return QStringLiteral("silent");
    case fault_kind::slow:
        return QStringLiteral("slow");
    case fault_kind::garbage:
        return QStringLiteral("garbled");
    case fault_kind::late:
        return QStringLiteral("late");
    case fault_kind::delay:
        return QStringLiteral("delayed");
    case fault_kind::extra:
        return QStringLiteral("repeating");
    case fault_kind::babble:
        return QStringLiteral("babbling");
    case fault_kind::empty:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("other");
    }
}

// The misbehaviours a sensor shows in the field, each limited to the commands it hurts most.
fault_config random_fault(QRandomGenerator& random) {
    // bounded(8) picks one of eight cases evenly, and a draw of 7 lands in default, which gives
    // slow. Each case sets only the fields its kind uses; every other field keeps fault_config's
    // default.
    fault_config f;
    switch (random.bounded(8)) {
    case 0:
        f.kind = fault_kind::late;
        f.amount = 500 + random.bounded(4000);
        f.kinds = kind_measure;
        break;
    case 1:
        f.kind = fault_kind::garbage;
        f.amount = 4 + random.bounded(40);
        f.kinds = random.bounded(2) ? kind_data : kind_measure;
        f.every = 1 + random.bounded(3);
        break;
    case 2:
        f.kind = fault_kind::silent;
        break;
    case 3:
        f.kind = fault_kind::babble;
        f.amount = 200 + random.bounded(3000);
        f.kinds = random.bounded(2) ? kind_data : kind_measure;
        f.every = 1 + random.bounded(4);
        break;
    case 4:
        f.kind = fault_kind::delay;
        f.amount = 5 + random.bounded(800);
        break;
    case 5:
        f.kind = fault_kind::extra;
        f.amount = random.bounded(300);
        break;
    case 6:
        f.kind = fault_kind::empty;
        f.kinds = kind_data;
        f.every = 1 + random.bounded(2);
        break;
    default:
        f.kind = fault_kind::slow;
        f.amount = 1 + random.bounded(20);
        break;
    }
    return f;
}

// Draws a value from low up to high. The bound goes through double and is truncated back, so
// between(random, 0, day_ms) can return any millisecond of a day.
qint64 between(QRandomGenerator& random, qint64 low, qint64 high) {
    return low + qint64(random.bounded(double(high - low)));
}

} // namespace

// sensor is counted from 0 and printed from 1. A clock step is printed in seconds with a fraction,
// while a kill's integer division prints whole seconds, so 1500 ms shows as "1 s".
QString soak_event::text() const {
    switch (kind) {
    case sensor_fault:
        return QStringLiteral("sensor %1 %2 (%3 ms, every %4)")
            .arg(sensor + 1)
            .arg(fault_name(fault.kind))
            .arg(fault.amount)
            .arg(fault.every);
    case sensor_healthy:
        return QStringLiteral("sensor %1 healthy").arg(sensor + 1);
    case swap_sensors:
        return QStringLiteral("sensors 1 and 2 swapped");
    case unswap_sensors:
        return QStringLiteral("sensors 1 and 2 back in place");
    case link_down:
        return QStringLiteral("link down");
    case link_up:
        return QStringLiteral("link up");
    case disk_full:
        return QStringLiteral("disk full (%1 bytes left)").arg(amount);
    case log_read_only:
        return QStringLiteral("log folder read-only");
    case disk_ok:
        return QStringLiteral("disk writable");
    case clock_step:
        return QStringLiteral("wall clock set by %1 s").arg(amount / 1000.0);
    case kill:
        return QStringLiteral("killed, started again after %1 s").arg(amount / 1000);
    }
    return QString();
}

std::vector<soak_event> plan_faults(quint32 seed, int days) {
    QRandomGenerator random(seed);
    std::vector<soak_event> plan;
    const qint64 total = days * day_ms;
    // An event that would start at or after the end is dropped together with its off event.
    // Otherwise the off time is the earlier of at + length and one minute before the end.
    const auto window = [&](qint64 at, qint64 length, soak_event on, soak_event::kind_t off) {
        if (at >= total)
            return;
        on.at_ms = at;
        plan.push_back(on);
        soak_event end = on;
        end.kind = off;
        end.at_ms = qMin(at + length, total - minute_ms);
        plan.push_back(end);
    };

    // Each window starts at a uniform time within its own day. Sensor faults last 1 to 40 minutes,
    // and link drops last 5 s to 15 minutes.
    for (int day = 0; day < days; ++day) {
        for (int n = 0; n < 6; ++n) {
            soak_event e;
            e.kind = soak_event::sensor_fault;
            e.sensor = int(random.bounded(3));
            e.fault = random_fault(random);
            window(day * day_ms + between(random, 0, day_ms),
                   between(random, minute_ms, 40 * minute_ms), e, soak_event::sensor_healthy);
        }
        for (int n = 0; n < 2; ++n) {
            soak_event e;
            e.kind = soak_event::link_down;
            window(day * day_ms + between(random, 0, day_ms), between(random, 5000, 15 * minute_ms),
                   e, soak_event::link_up);
        }
    }
    // The one-off troubles at their share of the run, each well apart from the next.
    const auto at_share = [&](double share) {
        // A share of the run plus up to 5% of it at random. In a 30-day run, share 0.25 falls
        // between day 7.5 and day 9.
        return qint64(total * share) + between(random, 0, qint64(total * 0.05));
    };
    soak_event swap;
    swap.kind = soak_event::swap_sensors;
    window(at_share(0.15), between(random, 10 * minute_ms, 90 * minute_ms), swap,
           soak_event::unswap_sensors);
    for (const double share : {0.25, 0.75}) {
        soak_event full;
        full.kind = soak_event::disk_full;
        full.amount = random.bounded(300);
        window(at_share(share), between(random, 20 * minute_ms, 4 * 60 * minute_ms), full,
               soak_event::disk_ok);
    }
    soak_event read_only;
    read_only.kind = soak_event::log_read_only;
    window(at_share(0.55), between(random, 10 * minute_ms, 90 * minute_ms), read_only,
           soak_event::disk_ok);
    // The steps are: back by up to an hour, forward by up to two hours, and 2.5 s in a random
    // direction. A braced list evaluates left to right, so the draws keep a fixed order for a
    // given seed.
    const qint64 steps[] = {-between(random, 3000, 60 * minute_ms),
                            between(random, 3000, 120 * minute_ms),
                            random.bounded(2) ? qint64(2500) : qint64(-2500)};
    const double step_shares[] = {0.35, 0.65, 0.85};
    for (int i = 0; i < 3; ++i) {
        soak_event step;
        step.kind = soak_event::clock_step;
        step.at_ms = at_share(step_shares[i]);
        step.amount = steps[i];
        plan.push_back(step);
    }
    // A kill every few days; a short run gets one too.
    qint64 kill_at = qMin(between(random, day_ms / 2, day_ms * 9 / 5), qint64(total * 0.45));
    while (kill_at < total - 2 * 60 * minute_ms) {
        soak_event kill;
        kill.kind = soak_event::kill;
        kill.at_ms = kill_at;
        kill.amount = between(random, 1000, 20 * minute_ms);
        plan.push_back(kill);
        kill_at += between(random, 2 * day_ms, 4 * day_ms);
    }
    // stable_sort keeps insertion order among events with equal times, so ties come out the same
    // way for the same seed.
    std::stable_sort(plan.begin(), plan.end(),
                     [](const soak_event& a, const soak_event& b) { return a.at_ms < b.at_ms; });
    return plan;
}
