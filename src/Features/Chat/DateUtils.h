#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// Date helpers of the chat transcript: reading the backend's timestamps and
// labelling day separators.
namespace DateUtils {

// Reads a backend timestamp: an ISO 8601 date-time with "T" or a space
// between date and time, optional fractional seconds (any number of digits)
// and a zone of "Z", "+hh:mm" or "+hhmm". The result is in UTC. Text that is
// absent, has no zone or does not read as a real moment gives no date: a
// guessed "now" would make an old message look fresh.
std::optional<QDateTime> parseTimestampFromDB(const std::optional<QString> &text);

// The label of the day separator before an item of `date`: "Today",
// "Yesterday", else the abbreviated weekday, month and day ("Mon, Mar 3").
// Days are those of `zone`; `now` and `zone` are parameters so that tests
// can fix the clock.
QString formatDateSeparator(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc(),
                            const QTimeZone &zone = QTimeZone::systemTimeZone(), const QLocale &locale = QLocale());

// Whether both moments fall on the same calendar day in `zone`.
bool isSameDay(const QDateTime &first, const QDateTime &second, const QTimeZone &zone);

} // namespace DateUtils
