#include "Platform/Supabase/SupabaseAuthClient.h"

#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/SupabaseClientError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Refreshing a little early keeps a token from running out on its way to the server.
constexpr std::chrono::seconds refreshMargin(60);

} // namespace

SupabaseAuthClient::SupabaseAuthClient(SupabaseHttp http, AuthSessionStore &store)
    : m_http(std::move(http))
    , m_store(&store)
{
}

QCoro::Task<AuthSession> SupabaseAuthClient::session() const
{
    return validSession(*this);
}

QCoro::Task<AuthSession> SupabaseAuthClient::refreshSession(std::optional<QString> refreshToken) const
{
    return refreshed(*this, std::move(refreshToken));
}

std::optional<AuthSession> SupabaseAuthClient::currentSession() const
{
    return m_store->session();
}

void SupabaseAuthClient::setSession(const AuthSession &session) const
{
    m_store->setSession(session);
}

void SupabaseAuthClient::clearSession() const
{
    m_store->clear();
}

QCoro::Task<QString> SupabaseAuthClient::bearerToken() const
{
    return bearerFor(*this);
}

QCoro::Task<AuthSession> SupabaseAuthClient::validSession(SupabaseAuthClient self)
{
    const std::optional<AuthSession> current = self.currentSession();
    if (!current)
        throw SupabaseClientError::sessionMissing();
    if (!current->isExpired(refreshMargin))
        co_return *current;
    co_return co_await refreshed(self, current->refreshToken);
}

QCoro::Task<AuthSession> SupabaseAuthClient::refreshed(SupabaseAuthClient self,
                                                       std::optional<QString> refreshToken)
{
    if (!refreshToken) {
        const std::optional<AuthSession> current = self.currentSession();
        if (!current)
            throw SupabaseClientError::sessionMissing();
        refreshToken = current->refreshToken;
    }

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    HttpRequest request = self.m_http.request("POST", self.m_http.endpoint(QStringLiteral("/auth/v1/token"), query));
    request.setHeader("Content-Type", "application/json");
    request.body =
        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), *refreshToken}}).toJson(QJsonDocument::Compact);

    const QByteArray reply = co_await SupabaseHttp::send(std::move(request));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The session reply is not JSON: %1").arg(parseError.errorString()));
    }
    const AuthSession session = AuthSession::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    self.m_store->setSession(session);
    co_return session;
}

QCoro::Task<QString> SupabaseAuthClient::bearerFor(SupabaseAuthClient self)
{
    if (!self.currentSession())
        co_return self.m_http.apiKey();
    try {
        const AuthSession session = co_await validSession(self);
        co_return session.accessToken;
    } catch (const KestrinError &) {
        // A session that cannot be refreshed leaves the caller anonymous; the
        // server then answers with what anonymous callers may see.
        co_return self.m_http.apiKey();
    }
}
