/*
 * Uploads bytes to a path in one storage bucket. upload() builds the object URL from the bucket id
 * and the path, then passes copies to the static coroutine post(). post() gets a bearer token,
 * sends the POST with the given content type and body, and gives the reply as a JSON object.
 */
#include "Platform/Supabase/StorageFileApi.h"

#include <QJsonDocument>

StorageFileApi::StorageFileApi(SupabaseHttp http, SupabaseAuthClient auth, QString bucketId)
    : m_http(std::move(http))
    , m_auth(std::move(auth))
    , m_bucketId(std::move(bucketId))
{
}

QCoro::Task<QJsonObject> StorageFileApi::upload(const QString &path, const QByteArray &data,
                                                const QString &contentType) const
{
    // The object path keeps its folders; everything else in a name is escaped.
    const QString objectPath = QString::fromLatin1(QUrl::toPercentEncoding(m_bucketId)) + u'/'
        + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    const QUrl url = m_http.endpoint(QStringLiteral("/storage/v1/object/") + objectPath);
    return post(m_http, m_auth, url, data, contentType);
}

QCoro::Task<QJsonObject> StorageFileApi::post(SupabaseHttp http, SupabaseAuthClient auth, QUrl url, QByteArray data,
                                              QString contentType)
{
    const QString bearer = co_await auth.bearerToken();
    HttpRequest request = http.request("POST", url, bearer);
    request.setHeader("Content-Type", contentType.toUtf8());
    request.body = std::move(data);
    const QByteArray reply = co_await SupabaseHttp::send(std::move(request));
    // A reply that is not a JSON object is not an error here: object() then gives an empty object.
    co_return QJsonDocument::fromJson(reply).object();
}
