#pragma once

#include "KestrinShared/Json/JsonReader.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Dates on the wire as RFC 3339 internet date-time text, for example
// "2024-05-01T09:30:00Z", "2024-05-01T09:30:00.123456Z" or
// "2024-05-01T11:30:00+02:00". The backend sends both the whole-second and the
// fractional form, so reading accepts either; writing always gives whole
// seconds in UTC with "Z", unless the millisecond form is asked for.
class Iso8601Date
{
public:
    Iso8601Date() = delete;

    // The point in time that `text` names, kept to the millisecond (further
    // fraction digits are cut off) and returned in UTC. Empty for text in any
    // other form: a date without a time, a time without "Z" or an offset,
    // out-of-range fields, surrounding blanks.
    static std::optional<QDateTime> parse(const QString &text);

    // `dateTime` in UTC with whole seconds and "Z"; the empty text for an
    // invalid date.
    static QString format(const QDateTime &dateTime);
    // `dateTime` in UTC with three fraction digits and "Z", for example
    // "2025-03-04T05:06:07.089Z"; the empty text for an invalid date.
    static QString formatWithMilliseconds(const QDateTime &dateTime);

    // JSON members holding such text. All three fail the record when the
    // member is present and not text.
    //
    // Absent or null gives empty, and so does text that does not parse: a
    // date the backend writes in another form is dropped, not fatal.
    static std::optional<QDateTime> readLenient(const JsonReader &reader, QLatin1StringView key);
    // Required date: unparseable text fails with DataCorrupted.
    static QDateTime readRequired(const JsonReader &reader, QLatin1StringView key);
    // Optional date: absent or null gives empty, unparseable text fails with
    // DataCorrupted.
    static std::optional<QDateTime> readOptional(const JsonReader &reader, QLatin1StringView key);

private:
    static QDateTime parseOrThrow(const QString &text, QLatin1StringView key);
};
