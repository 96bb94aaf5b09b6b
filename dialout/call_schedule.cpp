/*
 * Works out when the next dial-out call falls, and why a schedule yields none. Hourly schedules
 * take the next whole hour after now. Daily ones walk the selected weekdays from the Monday of
 * this week and take the earliest valid time still ahead. Both searches are bounded, so a schedule
 * with nothing ahead returns an invalid date-time rather than looping.
 */
#include "call_schedule.h"

#include <algorithm>

namespace {

constexpr int hours_searched = 48;
constexpr int days_searched = 14; // this week and the next: a selected day always comes

QDateTime next_whole_hour(const QDateTime& now) {
    const QDateTime midnight(now.date(), QTime(0, 0), now.timeSpec());
    // Counts whole hours from midnight rather than rounding now up: at 14:20 it tries 01:00, 02:00
    // and so on, and returns 15:00. At exactly 15:00 it returns 16:00, because the candidate must
    // be strictly later.
    for (int hour = 1; hour <= hours_searched; ++hour) {
        const QDateTime candidate = midnight.addSecs(3600LL * hour);
        if (candidate > now)
            return candidate;
    }
    return QDateTime();
}

QDateTime next_daily_call(const dialout_settings& s, const QDateTime& now) {
    // Qt numbers Monday 1, so this is the Monday of now's week and days[0] stands for Monday. Days
    // earlier than today give times in the past, which fail the later-than-now test.
    const QDate week_start = now.date().addDays(1 - now.date().dayOfWeek());
    for (int i = 0; i < days_searched; ++i) {
        if (!s.days[static_cast<size_t>(i % 7)])
            continue;
        const QDate day = week_start.addDays(i);
        // Of a day's two times the earlier one comes first, whichever editor holds it: taking
        // time0 first would skip a morning time1 for good.
        const int times = s.type == dialout_settings::twice_daily ? 2 : 1;
        QDateTime best;
        for (int t = 0; t < times; ++t) {
            const QTime& time = t == 0 ? s.time0 : s.time1;
            if (!time.isValid())
                continue;
            const QDateTime candidate(day, time, now.timeSpec());
            if (candidate > now && (!best.isValid() || candidate < best))
                best = candidate;
        }
        if (best.isValid())
            return best;
    }
    return QDateTime();
}

} // namespace

QDateTime next_call_time(const dialout_settings& settings, const QDateTime& now) {
    switch (settings.type) {
    case dialout_settings::hourly:
        return next_whole_hour(now);
    case dialout_settings::twice_daily:
    case dialout_settings::once_daily:
        return next_daily_call(settings, now);
    default:
        return QDateTime();
    }
}

QString schedule_problem(const dialout_settings& s) {
    if (s.type < dialout_settings::hourly || s.type > dialout_settings::once_daily)
        return QStringLiteral("the connection interval %1 is not hourly (1), twice daily (2) or "
                              "once daily (3)")
            .arg(s.type);
    if (s.type == dialout_settings::hourly)
        return QString();
    if (std::none_of(s.days.begin(), s.days.end(), [](bool day) { return day; }))
        return QStringLiteral("no day is selected");
    const bool any_time =
        s.time0.isValid() || (s.type == dialout_settings::twice_daily && s.time1.isValid());
    if (!any_time)
        return QStringLiteral("the call time is not a time of day");
    return QString();
}
