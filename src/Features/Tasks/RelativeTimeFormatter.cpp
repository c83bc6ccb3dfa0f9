/*
 * Formats the gap between two moments as one abbreviated English phrase, compared in UTC. Whole
 * calendar months decide years and months; below one month, the seconds between the moments decide
 * weeks, days, hours, minutes or seconds.
 */
#include "Features/Tasks/RelativeTimeFormatter.h"

using namespace Qt::StringLiterals;

namespace {

// Whole calendar steps from `from` that stay at or before `to`.
int wholeMonths(const QDateTime &from, const QDateTime &to)
{
    int months = 0;
    // Months are added to from one at a time, so month lengths follow the calendar rather than a
    // fixed day count.
    while (from.addMonths(months + 1) <= to)
        ++months;
    return months;
}

QString phrase(qint64 value, const QString &unit, bool future)
{
    const QString amount = QString::number(value) + u' ' + unit;
    return future ? u"in "_s + amount : amount + u" ago"_s;
}

} // namespace

QString RelativeTimeFormatter::abbreviated(const QDateTime &date, const QDateTime &now)
{
    // The present moment reads "in 0 sec.".
    const bool future = date >= now;
    const QDateTime from = (future ? now : date).toUTC();
    const QDateTime to = (future ? date : now).toUTC();

    const int months = wholeMonths(from, to);
    if (months >= 12)
        return phrase(months / 12, u"yr."_s, future);
    if (months >= 1)
        return phrase(months, u"mo."_s, future);
    // For a date 90 minutes ahead: no month, no day, and 5400 seconds give 5400 / 3600 = 1, so "in
    // 1 hr.".
    const qint64 seconds = from.secsTo(to);
    const qint64 days = seconds / 86400;
    if (days >= 7)
        return phrase(days / 7, u"wk."_s, future);
    if (days >= 1)
        return phrase(days, days == 1 ? u"day"_s : u"days"_s, future);
    if (seconds >= 3600)
        return phrase(seconds / 3600, u"hr."_s, future);
    if (seconds >= 60)
        return phrase(seconds / 60, u"min."_s, future);
    return phrase(seconds, u"sec."_s, future);
}
