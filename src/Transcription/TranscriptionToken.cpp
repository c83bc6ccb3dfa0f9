/*
 * Decodes the backend's token reply, refuses any token text that could break a URL or header, and
 * works out from the expiry date how long to wait before renewing, capped so the wait fits a
 * timer.
 */
#include "Transcription/TranscriptionToken.h"

#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TranscriptionToken TranscriptionToken::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    TranscriptionToken token;
    token.token = reader.requiredString("token"_L1);
    // The token goes into the socket URL and a handshake header: a line break
    // there would add a header of the backend's choosing.
    if (!isPlainTokenText(token.token))
        throw DecodingError(DecodingError::Kind::DataCorrupted, u"token"_s, u"not plain token text"_s);
    token.expiresAt = Iso8601Date::readRequired(reader, "expires_at"_L1);
    token.expiresIn = reader.requiredInt64("expires_in"_L1);
    return token;
}

bool TranscriptionToken::isPlainTokenText(const QString &text)
{
    if (text.isEmpty() || text.size() > maxTokenLength)
        return false;
    // Only code points 0x21 to 0x7e pass, so a space, CR, LF, DEL or any non-ASCII character makes
    // "ab c" or "ab\r\nX: y" fail.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

qint64 TranscriptionToken::renewalDelayMs(const QDateTime &now, int leadMs, int dueDelayMs, qint64 capMs) const
{
    // With the expiry 300 000 ms away and leadMs 60 000, untilRenewal is 240 000; a capMs of 100
    // 000 then gives 100 000.
    const qint64 untilRenewal = now.msecsTo(expiresAt) - leadMs;
    // Zero counts as due here and in isDueForRenewal, so both agree on the exact instant.
    if (untilRenewal <= 0)
        return std::min<qint64>(dueDelayMs, capMs);
    return std::min(untilRenewal, capMs);
}

bool TranscriptionToken::isDueForRenewal(const QDateTime &now, int leadMs) const
{
    return now.msecsTo(expiresAt) - leadMs <= 0;
}
