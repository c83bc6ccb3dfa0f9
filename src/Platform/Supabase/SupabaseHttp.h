#pragma once

#include "Platform/Network/HttpRequest.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

// The HTTP conventions of a Supabase project: every request carries the
// project key in "apikey", and a bearer token when one is given. A plain value,
// safe to copy into coroutines that outlive their caller.
class SupabaseHttp
{
public:
    SupabaseHttp(QUrl projectUrl, QString apiKey);

    const QUrl &projectUrl() const noexcept { return m_projectUrl; }
    const QString &apiKey() const noexcept { return m_apiKey; }

    // The project URL with `encodedPath` (already percent-encoded, starting
    // with "/") appended to its path, and `query` as its query.
    QUrl endpoint(const QString &encodedPath, const QUrlQuery &query = {}) const;

    HttpRequest request(const QByteArray &method, const QUrl &url,
                        const std::optional<QString> &bearerToken = {}) const;

    // Sends one request through the shared URL session and gives the body of
    // a successful reply. Throws SupabaseClientError (Refused, with the
    // server's message) for any other status, TransportError when no reply
    // came. Unless the request sets its own, the reply is limited to 32 MB
    // and the whole transfer to 10 minutes.
    static QCoro::Task<QByteArray> send(HttpRequest request);

private:
    QUrl m_projectUrl;
    QString m_apiKey;
};
