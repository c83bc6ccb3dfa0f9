#include "API/Database/PerUserRoute.h"

#include "API/Backend/BackendRoutes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QStringDecoder>

HttpRequest PerUserRoute::makeRequest(const QUrl &url, const QByteArray &method, const QString &token)
{
    HttpRequest request;
    request.url = url;
    request.method = method;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    return request;
}

void PerUserRoute::onMainThread(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop will ever run it
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

std::optional<QString> PerUserRoute::utf8Text(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> PerUserRoute::idSegment(const QString &id)
{
    if (id.isEmpty() || id == u"." || id == u"..")
        return std::nullopt;
    return BackendRoutes::pathSegment(id);
}

QByteArray PerUserRoute::compactJson(const QJsonObject &object)
{
    // In compact JSON a "/" can only stand inside a string, where "\/" is
    // the same character; a backslash of the text itself is already "\\".
    return QJsonDocument(object).toJson(QJsonDocument::Compact).replace("/", "\\/");
}
