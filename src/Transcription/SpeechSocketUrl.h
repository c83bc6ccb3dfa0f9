#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

// Where the streaming socket goes: TRANSCRIPTION_SOCKET_URL (default the
// service's v3 endpoint) with the session's six query items. Plain "ws://"
// is accepted only for a service on this machine, since the URL carries the
// token.
class SpeechSocketUrl
{
public:
    static const QString defaultEndpoint;

    // Nothing when the configured endpoint is no usable socket URL.
    static std::optional<QUrl> build(const QString &token);
    static std::optional<QUrl> build(const QString &endpoint, const QString &token);

    // The opening request: the token also in "Authorization", without a
    // scheme word.
    static QNetworkRequest openingRequest(const QUrl &url, const QString &token);
};
