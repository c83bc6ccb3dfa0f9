#include "Platform/Supabase/SupabaseHttp.h"

#include "Platform/Network/HttpResponse.h"
#include "Platform/Network/UrlSession.h"
#include "Platform/Supabase/SupabaseClientError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int requestTimeoutMs = 30'000;
// Far above any reply of the auth, data or storage servers (a session, a
// few rows, an upload's receipt), so a broken server cannot fill the memory.
constexpr qint64 replyLimitBytes = qint64(32) << 20;
// However steadily data comes, a call ends in the end.
constexpr int transferTimeoutMs = 10 * 60'000;

// Supabase's services word their errors differently: the auth server uses
// "error_description" or "msg", the data and storage servers "message".
QString serverMessage(const QByteArray &body, int status)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    for (const char *key : {"error_description", "msg", "message", "error"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return QStringLiteral("The server answered with status %1").arg(status);
}

// The auth server names the reason in "error_code" (newer) or "error" (OAuth style).
QString serverCode(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    for (const char *key : {"error_code", "error"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

} // namespace

SupabaseHttp::SupabaseHttp(QUrl projectUrl, QString apiKey)
    : m_projectUrl(std::move(projectUrl))
    , m_apiKey(std::move(apiKey))
{
}

QUrl SupabaseHttp::endpoint(const QString &encodedPath, const QUrlQuery &query) const
{
    QUrl url = m_projectUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + encodedPath, QUrl::TolerantMode);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

HttpRequest SupabaseHttp::request(const QByteArray &method, const QUrl &url,
                                  const std::optional<QString> &bearerToken) const
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.timeoutMs = requestTimeoutMs;
    request.setHeader("apikey", m_apiKey.toUtf8());
    if (bearerToken)
        request.setHeader("Authorization", "Bearer " + bearerToken->toUtf8());
    request.setHeader("Accept", "application/json");
    return request;
}

QCoro::Task<QByteArray> SupabaseHttp::send(HttpRequest request)
{
    if (!request.maxResponseBytes)
        request.maxResponseBytes = replyLimitBytes;
    if (!request.transferTimeoutMs)
        request.transferTimeoutMs = transferTimeoutMs;
    const HttpResponse response = co_await UrlSession::shared().send(std::move(request));
    if (!response.isSuccess()) {
        throw SupabaseClientError(SupabaseClientError::Kind::Refused,
                                  serverMessage(response.body, response.statusCode), response.statusCode,
                                  serverCode(response.body));
    }
    co_return response.body;
}
