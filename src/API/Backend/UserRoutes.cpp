#include "API/Backend/UserRoutes.h"

#include "Foundation/Config/Env.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

const QString kProfilePath = u"/users/profile"_s;

QString queryText(const QList<QueryItem> &items)
{
    QStringList pairs;
    for (const QueryItem &item : items) {
        // Everything but the unreserved characters is escaped, "+" included,
        // which servers would otherwise read as a blank.
        QString pair = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
        if (item.value)
            pair += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
        pairs.append(pair);
    }
    return pairs.join(u'&');
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<QUrl> UserRoutes::accountURL(const QString &path, const QList<QueryItem> &queryItems)
{
    QString base = Env::get(u"BACKEND_BASE_URL"_s);
    if (base.isEmpty())
        base = defaultBaseURL();

    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid()) {
        KLOG_ERROR(Auth, u"Invalid or missing backend URL: '"_s + base + u"'"_s);
        return std::nullopt;
    }
    // Every route path is absolute on the backend's host: a path or query of
    // the base is replaced, never extended.
    url.setPath(path, QUrl::TolerantMode);
    if (queryItems.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(queryText(queryItems), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

RequestPolicy UserRoutes::accountPolicy(AccessTokenProvider *tokens, int timeoutMs)
{
    return RequestPolicy::oneAttempt().withTimeout(timeoutMs).signedIn(tokens).replyAsIs();
}

QCoro::Task<HttpResponse> UserRoutes::readProfile(RequestPolicy policy)
{
    return sendTo("GET", accountURL(kProfilePath), std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserRoutes::updateProfile(QJsonObject fields, RequestPolicy policy)
{
    return sendTo("PATCH", accountURL(kProfilePath), compact(fields), std::move(policy));
}

QCoro::Task<HttpResponse> UserRoutes::updatePermissions(QJsonObject updates, RequestPolicy policy)
{
    return sendTo("PATCH", accountURL(u"/users/permissions"_s), compact(updates), std::move(policy));
}

QCoro::Task<HttpResponse> UserRoutes::initialize(RequestPolicy policy)
{
    return sendTo("POST", accountURL(u"/users/initialize"_s), std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserRoutes::checkUsernameAvailability(QString username, RequestPolicy policy)
{
    return sendTo("GET", accountURL(u"/users/username/availability"_s, {QueryItem{u"username"_s, username}}),
                  std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserRoutes::sendTo(QByteArray method, std::optional<QUrl> url,
                                             std::optional<QByteArray> body, RequestPolicy policy)
{
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send(std::move(method), *url, std::move(body), std::move(policy));
    co_return co_await std::move(sending);
}
