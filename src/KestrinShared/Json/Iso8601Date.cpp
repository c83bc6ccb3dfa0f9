/*
 * Parses and writes RFC 3339 date-times using one anchored pattern. parse checks the fields,
 * applies the offset and returns UTC, and the format functions write UTC with "Z". The three read
 * functions get their text through JsonReader, so a member of the wrong type fails the same way in
 * each. They differ only in what absent or unparseable text yields.
 */
#include "KestrinShared/Json/Iso8601Date.h"

#include <QRegularExpression>

namespace {

// Anchored, ASCII digits only; upper-case "T" and "Z" as the backend writes them.
const QRegularExpression &internetDateTime()
{
    // Capture groups: 1 to 6 are the date and time fields, 7 the fraction digits, 8 the "Z", 9 the
    // offset sign, and 10 and 11 the offset hours and minutes.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
        "(?:\\.([0-9]+))?"
        "(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))")));
    return pattern;
}

int number(const QRegularExpressionMatch &match, int group)
{
    return match.capturedView(group).toInt();
}

// Milliseconds of a fraction's digits; digits past the third are cut off
// because QDateTime holds no finer part.
int milliseconds(QStringView fraction)
{
    // The fraction arrives without its dot. "5" is padded to "500", giving 500 ms, and "123456" is
    // cut to "123".
    if (fraction.isEmpty())
        return 0;
    QString digits = fraction.left(3).toString();
    while (digits.size() < 3)
        digits.append(u'0');
    return digits.toInt();
}

} // namespace

std::optional<QDateTime> Iso8601Date::parse(const QString &text)
{
    const QRegularExpressionMatch match = internetDateTime().match(text);
    if (!match.hasMatch())
        return std::nullopt;

    // QDate and QTime are invalid for out-of-range fields such as month 13, April 31 or hour 24,
    // and the validity check below rejects them.
    const QDate date(number(match, 1), number(match, 2), number(match, 3));
    const QTime time(number(match, 4), number(match, 5), number(match, 6),
                     milliseconds(match.capturedView(7)));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    // Without "Z" the offset groups must have matched. "+02:00" gives 7200 s and "-05:30" gives
    // -19800 s, so "11:30:00+02:00" ends up as 09:30 UTC.
    if (!match.hasCaptured(8)) {
        const int hours = number(match, 10);
        const int minutes = number(match, 11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.capturedView(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }

    // Local wall time minus its offset is the UTC time.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!utc.isValid())
        return std::nullopt;
    return utc;
}

QString Iso8601Date::format(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // Milliseconds are dropped, not rounded, so 09:30:00.999 is written as 09:30:00Z.
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString Iso8601Date::formatWithMilliseconds(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

std::optional<QDateTime> Iso8601Date::readLenient(const JsonReader &reader, QLatin1StringView key)
{
    const std::optional<QString> text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    return parse(*text);
}

QDateTime Iso8601Date::readRequired(const JsonReader &reader, QLatin1StringView key)
{
    // requiredString already throws for an absent, null or non-text member, so only the date form
    // is checked here.
    return parseOrThrow(reader.requiredString(key), key);
}

std::optional<QDateTime> Iso8601Date::readOptional(const JsonReader &reader, QLatin1StringView key)
{
    const std::optional<QString> text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    return parseOrThrow(*text, key);
}

QDateTime Iso8601Date::parseOrThrow(const QString &text, QLatin1StringView key)
{
    std::optional<QDateTime> date = parse(text);
    if (!date)
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(key),
                            QStringLiteral("Expected date string to be ISO8601-formatted."));
    return *date;
}
