/*
 * Parses backend timestamps with an anchored regular expression into UTC moments, and compares and
 * labels moments by their calendar day in a given zone. The parser checks the date, time and
 * offset fields one by one and rejects any that do not form a real moment. The day helpers all go
 * through localDate, so an invalid moment yields a null date.
 */
#include "Features/Chat/DateUtils.h"

#include <QRegularExpression>

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
// The widest offset any real zone uses.
constexpr int kMaxOffsetSeconds = 14 * kSecondsPerHour;

// Built on first use and then shared. Groups 1 to 6 are the date and time fields, 7 the fraction
// digits, 8 a "Z", 9 the offset sign, and 10 and 11 the offset hours and minutes. The pattern is
// anchored at both ends, so trailing text fails.
const QRegularExpression &timestampPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)$)"));
    return pattern;
}

// Milliseconds of a fraction's digits; further digits are dropped, so the
// moment never rounds into the next second.
int fractionToMilliseconds(const QString &digits)
{
    if (digits.isEmpty())
        return 0;
    // Example: "5" pads to "500", giving 500 ms; "123456" is cut to "123", giving 123 ms.
    return digits.left(3).leftJustified(3, QLatin1Char('0')).toInt();
}

QDate localDate(const QDateTime &moment, const QTimeZone &zone)
{
    // An invalid moment gives a null QDate. So two invalid moments compare equal in isSameDay, and
    // formatDateSeparator returns an empty label.
    return moment.isValid() ? moment.toTimeZone(zone).date() : QDate();
}

} // namespace

namespace DateUtils {

std::optional<QDateTime> parseTimestampFromDB(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;

    // Trimming first lets surrounding whitespace pass the anchored match.
    const QRegularExpressionMatch match = timestampPattern().match(text->trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), fractionToMilliseconds(match.captured(7)));
    // QDate and QTime reject out-of-range fields such as month 13 or hour 25, which the digit-only
    // pattern lets through.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    // The pattern requires a zone, so an empty group 8 means a signed offset was given; with "Z"
    // the offset stays 0.
    if (match.captured(8).isEmpty()) {
        const int minutes = match.captured(11).isEmpty() ? 0 : number(11);
        if (minutes >= kSecondsPerMinute)
            return std::nullopt;
        // Example: "+05:30" gives 5*3600 + 30*60 = 19800 seconds, and "-0800" gives -28800 once
        // the sign is applied.
        offsetSeconds = number(10) * kSecondsPerHour + minutes * kSecondsPerMinute;
        // The check comes before the sign is applied, so the limit holds both ways: "+14:00"
        // passes and "-14:01" fails.
        if (offsetSeconds > kMaxOffsetSeconds)
            return std::nullopt;
        if (match.captured(9) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }

    const QDateTime moment(date, time, QTimeZone(offsetSeconds));
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

QString formatDateSeparator(const QDateTime &date, const QDateTime &now, const QTimeZone &zone,
                            const QLocale &locale)
{
    const QDate day = localDate(date, zone);
    if (!day.isValid())
        return {};

    const QDate today = localDate(now, zone);
    // Both days are taken in the same zone, so a moment just after local midnight reads as "Today"
    // even where UTC is still on the day before.
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return locale.toString(day, QStringLiteral("ddd, MMM d"));
}

bool isSameDay(const QDateTime &first, const QDateTime &second, const QTimeZone &zone)
{
    return localDate(first, zone) == localDate(second, zone);
}

} // namespace DateUtils
