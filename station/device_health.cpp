/*
 * Builds the one-line health summary of a sensor: each counter is written with its word in
 * singular or plural, and the not-logged count is added only when it is above zero.
 */
#include "device_health.h"

namespace {

// Only exactly 1 takes the singular, so counted(0, "retry", "retries") gives "0 retries".
QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString health_text(const device_health& health) {
    return counted(health.retries, "retry", "retries") + QStringLiteral(", ") +
           counted(health.timeouts, "time-out", "time-outs") + QStringLiteral(", ") +
           counted(health.stray_lines, "stray line", "stray lines") + QStringLiteral(", ") +
           counted(health.crc_failures, "CRC failure", "CRC failures") +
           (health.extra_values > 0
                ? QStringLiteral(", ") +
                      counted(health.extra_values, "value not logged", "values not logged")
                : QString());
}
