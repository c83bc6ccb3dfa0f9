/*
 * Builds the streaming socket URL from the configured or default endpoint plus the token,
 * returning nothing for an empty token, a URL that fails strict parsing or has no host, user info
 * or a fragment, and any scheme but "wss" ("ws" only on a loopback host). The opening request
 * sends the raw token again as the Authorization header.
 */
#include "Transcription/SpeechSocketUrl.h"

#include "Foundation/Config/Env.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

const QString SpeechSocketUrl::defaultEndpoint = u"wss://streaming.assemblyai.com/v3/ws"_s;

std::optional<QUrl> SpeechSocketUrl::build(const QString &token)
{
    const QString configured = Env::get(u"TRANSCRIPTION_SOCKET_URL"_s);
    // An unset or empty variable falls back to the default endpoint.
    return build(configured.isEmpty() ? defaultEndpoint : configured, token);
}

std::optional<QUrl> SpeechSocketUrl::build(const QString &endpoint, const QString &token)
{
    QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || token.isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool local = host == "127.0.0.1"_L1 || host == "localhost"_L1;
    if (scheme != "wss"_L1 && !(scheme == "ws"_L1 && local))
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return std::nullopt;

    QUrlQuery query;
    query.addQueryItem(u"sample_rate"_s, u"16000"_s);
    // Percent-encoded first, so characters such as '&' or '=' in the token cannot split the query.
    query.addQueryItem(u"token"_s, QString::fromLatin1(QUrl::toPercentEncoding(token)));
    query.addQueryItem(u"format_turns"_s, u"true"_s);
    query.addQueryItem(u"end_of_turn_confidence_threshold"_s, u"0.7"_s);
    query.addQueryItem(u"min_end_of_turn_silence_when_confident"_s, u"200"_s);
    query.addQueryItem(u"max_turn_silence"_s, u"2000"_s);
    // Replaces any query the endpoint already had, so only these six items reach the service.
    url.setQuery(query);
    return url;
}

QNetworkRequest SpeechSocketUrl::openingRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", token.toUtf8());
    return request;
}
