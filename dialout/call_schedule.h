#pragma once

#include "dialout_settings.h"

#include <QDateTime>

// The time of the next call: the first scheduled time later than now (local time), or an
// invalid date-time when the schedule gives none.
//   hourly:       the next whole hour;
//   once daily:   time0 on the next selected day (this week or the next);
//   twice daily:  the earlier of time0 and time1 still ahead on the next selected day.
QDateTime next_call_time(const dialout_settings& settings, const QDateTime& now);

// Why the schedule gives no call at all, for the console; empty when it gives one.
QString schedule_problem(const dialout_settings& settings);
