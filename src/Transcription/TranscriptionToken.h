#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

// A short-lived token of the speech service, as the backend's
// "/transcribe/token" hands it out.
struct TranscriptionToken
{
    QString token;
    QDateTime expiresAt;
    qint64 expiresIn = 0; // seconds, kept for information only

    static constexpr qsizetype maxTokenLength = 4096;

    // Decodes the backend's reply {"token", "expires_at", "expires_in"};
    // throws DecodingError when a member is missing, mistyped, the token is
    // not plain token text, or the date is not an internet date-time with a
    // zone.
    static TranscriptionToken fromJson(const QJsonValue &value);

    // Visible ASCII only (no blank, no control character), 1 to
    // maxTokenLength characters.
    static bool isPlainTokenText(const QString &text);

    // How long to wait, from `now`, before renewing: `leadMs` before the
    // expiry, or `dueDelayMs` when that moment has already come. Never more
    // than `capMs`, so a far expiry fits a timer (the caller checks again
    // when such a wait ends).
    qint64 renewalDelayMs(const QDateTime &now, int leadMs, int dueDelayMs, qint64 capMs) const;
    // Whether the renewal moment has come at `now`.
    bool isDueForRenewal(const QDateTime &now, int leadMs) const;
};
