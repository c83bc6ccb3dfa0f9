/*
 * Reads a transcription token from JSON and works out, from its expiry time, when it should be
 * renewed.
 */
#include "Features/Meetings/Transcription/TranscriptionToken.h"

#include "KestrinShared/Json/Iso8601Date.h"
#include "KestrinShared/Json/JsonReader.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TranscriptionToken TranscriptionToken::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    TranscriptionToken token;
    token.token = reader.requiredString("token"_L1);
    token.expiresAt = Iso8601Date::readRequired(reader, "expires_at"_L1);
    token.expiresIn = reader.requiredInt64("expires_in"_L1);
    return token;
}

qint64 TranscriptionToken::renewalDelayMs(const QDateTime &now, int leadMs, int dueDelayMs, qint64 capMs) const
{
    // Example: expiry 300,000 ms away with a 60,000 ms lead gives 240,000 ms, unless capMs is
    // smaller.
    const qint64 untilRenewal = now.msecsTo(expiresAt) - leadMs;
    // Already inside the lead window: wait dueDelayMs instead of renewing at once, still within
    // the cap.
    if (untilRenewal <= 0)
        return std::min<qint64>(dueDelayMs, capMs);
    return std::min(untilRenewal, capMs);
}

bool TranscriptionToken::isDueForRenewal(const QDateTime &now, int leadMs) const
{
    // True exactly when renewalDelayMs would take its due branch.
    return now.msecsTo(expiresAt) - leadMs <= 0;
}
