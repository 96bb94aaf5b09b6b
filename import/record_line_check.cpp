/*
 * Tells whether the fields of a split line start with a record number and carry a readable date
 * and time. For a bad date or time it gives the first problem found as text, which the importer
 * reports with the line number.
 */
#include "record_line_check.h"

#include <QDate>
#include <QTime>

namespace {

constexpr int lowest_record = -1;
constexpr int highest_record = 1000000;

// Formats with and without leading zeros are both tried; any that parses is enough.
bool is_date(const QString& text) {
    for (const char* format :
         {"yyyy-MM-dd", "yyyy/MM/dd", "dd.MM.yyyy", "yyyy-M-d", "yyyy/M/d", "d.M.yyyy"}) {
        if (QDate::fromString(text, QLatin1String(format)).isValid())
            return true;
    }
    return false;
}

bool is_time(const QString& text) {
    // One-digit hours pass; seconds and their fraction are optional.
    for (const char* format : {"H:mm:ss", "H:mm", "H:mm:ss.z"}) {
        if (QTime::fromString(text, QLatin1String(format)).isValid())
            return true;
    }
    return false;
}

// The same test as the record writer's for a date and a time in one field.
bool is_date_and_time(const QString& text) {
    return text.contains(QLatin1Char('-')) && text.contains(QLatin1Char(':')) &&
           text.contains(QLatin1Char(' '));
}

QString date_problem(const QString& date) {
    if (date.isEmpty())
        return QStringLiteral("no date");
    return is_date(date) ? QString() : QStringLiteral("date %1 is not a date").arg(date);
}

QString time_problem(const QString& time) {
    if (time.isEmpty())
        return QStringLiteral("no time");
    return is_time(time) ? QString() : QStringLiteral("time %1 is not a time").arg(time);
}

} // namespace

// Spaces around the number are allowed: " 42 " and -1 pass, "42a", -2 and 1000001 fail.
bool is_record_number(const QString& field) {
    bool ok = false;
    const int n = field.trimmed().toInt(&ok);
    return ok && n >= lowest_record && n <= highest_record;
}

// Date and time are fields 1 and 2, or both in field 1 when it holds a dash, a colon and a space,
// as "2024-01-05 10:00:00". A field that is not there reads as empty, giving "no date" or "no
// time", and a date problem is told before a time problem.
QString date_time_problem(const QStringList& fields) {
    const QString first = fields.value(1).trimmed();
    QString date = first;
    QString time = fields.value(2).trimmed();
    if (is_date_and_time(first)) {
        const QStringList parts = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        date = parts.value(0);
        time = parts.value(1);
    }
    const QString problem = date_problem(date);
    return problem.isEmpty() ? time_problem(time) : problem;
}
