/*
 * Plays an auth server on a FakeBackend by registering handler routes for the token and logout
 * paths. The token handler picks the refresh or the PKCE code-exchange script by the grant_type
 * query item and answers any other grant with 400. The on* setters replace a script, and the
 * request lists are filtered from the backend's own record. A mutex guards the three scripts
 * between the setters and the handlers.
 */
#include "FakeAuthServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

const QString tokenPath = QStringLiteral("/auth/v1/token");
const QString logoutPath = QStringLiteral("/auth/v1/logout");

// The grant is read from the URL query only; a grant_type sent only in the body matches neither
// script.
QString grantOf(const FakeBackend::Request &request)
{
    return QUrlQuery(request.query).queryItemValue(QStringLiteral("grant_type"));
}

} // namespace

FakeAuthServer::FakeAuthServer(FakeBackend &backend)
    : m_backend(backend)
    , m_refresh(FakeBackend::Reply::json(400, R"({"error":"invalid_grant","error_description":"No refresh scripted"})"))
    , m_codeExchange(FakeBackend::Reply::json(400, R"({"error_code":"flow_state_not_found","msg":"No exchange scripted"})"))
    , m_logout(FakeBackend::Reply::text(204, {}))
{
    // Each request gets a copy of the current script, so one scripted reply answers every later
    // request of that grant until it is replaced.
    m_backend.onRequest("POST", tokenPath, [this](const FakeBackend::Request &request) {
        QMutexLocker locker(&m_mutex);
        const QString grant = grantOf(request);
        if (grant == u"refresh_token")
            return m_refresh;
        if (grant == u"pkce")
            return m_codeExchange;
        return FakeBackend::Reply::json(400, R"({"error":"unsupported_grant_type"})");
    });
    m_backend.onRequest("POST", logoutPath, [this](const FakeBackend::Request &) {
        QMutexLocker locker(&m_mutex);
        return m_logout;
    });
}

void FakeAuthServer::onRefresh(const FakeBackend::Reply &reply)
{
    QMutexLocker locker(&m_mutex);
    m_refresh = reply;
}

void FakeAuthServer::onCodeExchange(const FakeBackend::Reply &reply)
{
    QMutexLocker locker(&m_mutex);
    m_codeExchange = reply;
}

void FakeAuthServer::onLogout(const FakeBackend::Reply &reply)
{
    QMutexLocker locker(&m_mutex);
    m_logout = reply;
}

QList<FakeBackend::Request> FakeAuthServer::refreshes() const
{
    return tokenRequests(QStringLiteral("refresh_token"));
}

QList<FakeBackend::Request> FakeAuthServer::codeExchanges() const
{
    return tokenRequests(QStringLiteral("pkce"));
}

QList<FakeBackend::Request> FakeAuthServer::logouts() const
{
    return m_backend.requestsTo(logoutPath);
}

// Filters the backend's record by grant, so a token request with a missing or unknown grant_type
// shows in neither refreshes() nor codeExchanges().
QList<FakeBackend::Request> FakeAuthServer::tokenRequests(const QString &grantType) const
{
    QList<FakeBackend::Request> matching;
    for (const FakeBackend::Request &request : m_backend.requestsTo(tokenPath)) {
        if (grantOf(request) == grantType)
            matching.append(request);
    }
    return matching;
}

QByteArray FakeAuthServer::sessionReply(const QString &accessToken, const QString &refreshToken,
                                        const QString &userId, const std::optional<QString> &email)
{
    QJsonObject user{{QStringLiteral("id"), userId}};
    if (email)
        user.insert(QStringLiteral("email"), *email);
    // expires_in is always 3600 seconds, and the user object carries an email only when one is
    // given.
    const QJsonObject reply{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), 3600},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
