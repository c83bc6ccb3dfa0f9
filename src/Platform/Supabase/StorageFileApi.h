#pragma once

#include "Platform/Supabase/SupabaseAuthClient.h"
#include "Platform/Supabase/SupabaseHttp.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

// The files of one storage bucket of the project.
class StorageFileApi
{
public:
    StorageFileApi(SupabaseHttp http, SupabaseAuthClient auth, QString bucketId);

    const QString &bucketId() const noexcept { return m_bucketId; }

    // POST {project}/storage/v1/object/<bucket>/<path> with `data` as the body,
    // sent with the signed-in user's token. Gives the server's reply object
    // (it names the stored key). Throws SupabaseClientError, or TransportError
    // when no reply came.
    QCoro::Task<QJsonObject> upload(const QString &path, const QByteArray &data, const QString &contentType) const;

private:
    static QCoro::Task<QJsonObject> post(SupabaseHttp http, SupabaseAuthClient auth, QUrl url, QByteArray data,
                                         QString contentType);

    SupabaseHttp m_http;
    SupabaseAuthClient m_auth;
    QString m_bucketId;
};
