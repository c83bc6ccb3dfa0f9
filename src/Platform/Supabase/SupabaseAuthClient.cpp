/*
 * Talks to the project's auth server on behalf of the shared session store. Each public task
 * forwards to a static coroutine that takes the client by value, so the task carries its own copy
 * of the HTTP settings and the store pointer. validSession() returns the stored session or
 * refreshes it. refreshed() sends every refresh through the store's SessionRefreshGate. grant()
 * posts to /auth/v1/token and stores the answer. Sign-out and the bearer token are built on
 * validSession().
 */
#include "Platform/Supabase/SupabaseAuthClient.h"

#include "Platform/Network/TransportError.h"
#include "Platform/Supabase/AuthSessionStore.h"
#include "Platform/Supabase/PkceChallenge.h"
#include "Platform/Supabase/SupabaseClientError.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QScopeGuard>

#include <exception>

namespace {

// Refreshing a little early keeps a token from running out on its way to the server.
constexpr std::chrono::seconds refreshMargin(60);

// QUrlQuery leaves "+", "&" and "%" inside a value as they are; encoding each
// value ourselves keeps it exactly as given (a redirect address has all three).
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString scopeName(SupabaseAuthClient::SignOutScope scope)
{
    // Global falls through to the return after the switch. Any value outside the enum also ends up
    // as "global".
    switch (scope) {
    case SupabaseAuthClient::SignOutScope::Local:
        return QStringLiteral("local");
    case SupabaseAuthClient::SignOutScope::Others:
        return QStringLiteral("others");
    case SupabaseAuthClient::SignOutScope::Global:
        break;
    }
    return QStringLiteral("global");
}

// A sign-out the server answers like this finds the session already ended.
bool sessionAlreadyGone(const SupabaseClientError &error)
{
    const int status = error.httpStatus();
    // Only Refused errors carry a status. SessionMissing and InvalidReply have status 0, so they
    // never count as a session already gone.
    return error.kind() == SupabaseClientError::Kind::Refused && (status == 401 || status == 403 || status == 404);
}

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

QUrl SupabaseAuthClient::authorizeUrl(const QString &provider, const QUrl &redirectTo, const PkceChallenge &pkce) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), encoded(provider));
    // The redirect is made fully encoded first and then encoded again as a value. Its "%" becomes
    // %25 and its "&" becomes %26, so the server decodes it once and gets the fully encoded
    // address back.
    query.addQueryItem(QStringLiteral("redirect_to"), encoded(redirectTo.toString(QUrl::FullyEncoded)));
    query.addQueryItem(QStringLiteral("code_challenge"), encoded(pkce.challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QString::fromLatin1(PkceChallenge::method));
    return m_http.endpoint(QStringLiteral("/auth/v1/authorize"), query);
}

QCoro::Task<AuthSession> SupabaseAuthClient::exchangeCodeForSession(QString authCode, QString codeVerifier) const
{
    return exchanged(*this, std::move(authCode), std::move(codeVerifier));
}

QCoro::Task<> SupabaseAuthClient::signOut(SignOutScope scope) const
{
    return signedOut(*this, scope);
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
    // Fails before any request is sent.
    if (!current)
        throw SupabaseClientError::sessionMissing();
    if (!current->isExpired(refreshMargin))
        co_return *current;
    // Passing no token makes refreshed() read the refresh token from the store once it holds the
    // turn.
    co_return co_await refreshed(self, std::nullopt);
}

QCoro::Task<AuthSession> SupabaseAuthClient::refreshed(SupabaseAuthClient self, std::optional<QString> refreshToken)
{
    SessionRefreshGate &gate = self.m_store->refreshGate();
    const SessionRefreshGate::Turn turn = gate.enter();
    // A follower gets the leader's session, or the leader's exception rethrown. Any refresh token
    // the follower itself was given goes unused.
    if (!turn.leads())
        co_return co_await turn.outcome();

    // Should this task end without reporting (its frame destroyed on the
    // way), the callers waiting for it are told instead of waiting for ever.
    const auto calledOff = qScopeGuard([&gate, &turn] {
        gate.fail(turn, std::make_exception_ptr(TransportError(TransportError::Cancelled,
                                                               QStringLiteral("The session refresh was called off"))));
    });
    try {
        // The token is read only after taking the lead. If a turn has just ended, its grant() has
        // already stored the rotated token, so that one is spent rather than the old one.
        if (!refreshToken) {
            const std::optional<AuthSession> current = self.currentSession();
            if (!current)
                throw SupabaseClientError::sessionMissing();
            refreshToken = current->refreshToken;
        }
        const AuthSession session = co_await requestRefresh(self, *refreshToken);
        // grant() has already stored the session, so waiters wake to a store that matches their
        // outcome.
        gate.succeed(turn, session);
        co_return session;
    } catch (...) {
        gate.fail(turn, std::current_exception());
        throw;
    }
}

QCoro::Task<AuthSession> SupabaseAuthClient::requestRefresh(SupabaseAuthClient self, QString refreshToken)
{
    return grant(std::move(self), QStringLiteral("refresh_token"),
                 QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
}

QCoro::Task<AuthSession> SupabaseAuthClient::exchanged(SupabaseAuthClient self, QString authCode,
                                                       QString codeVerifier)
{
    return grant(std::move(self), QStringLiteral("pkce"),
                 QJsonObject{{QStringLiteral("auth_code"), authCode}, {QStringLiteral("code_verifier"), codeVerifier}});
}

QCoro::Task<AuthSession> SupabaseAuthClient::grant(SupabaseAuthClient self, QString grantType, QJsonObject body)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), grantType);
    // No bearer is added, so the token request carries only the project key.
    HttpRequest request = self.m_http.request("POST", self.m_http.endpoint(QStringLiteral("/auth/v1/token"), query));
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    const QByteArray reply = co_await SupabaseHttp::send(std::move(request));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The session reply is not JSON: %1").arg(parseError.errorString()));
    }
    // A JSON array or scalar is handed to AuthSession::fromJson as an undefined value, not read as
    // an object.
    const AuthSession session = AuthSession::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    // Refusals and unreadable replies throw before this line, so they leave the stored session
    // unchanged.
    self.m_store->setSession(session);
    co_return session;
}

QCoro::Task<> SupabaseAuthClient::signedOut(SupabaseAuthClient self, SignOutScope scope)
{
    // Already signed out: nothing is sent and no error is raised.
    if (!self.currentSession())
        co_return;

    // Ending every session of the user needs a token the server still accepts.
    AuthSession session;
    try {
        session = co_await validSession(self);
    } catch (const SupabaseClientError &error) {
        // A refused refresh token, or a store emptied in the meantime, means the session is
        // already over. It is cleared locally without calling logout. Network and server faults
        // propagate and keep the session.
        if (!error.isInvalidGrant() && error.kind() != SupabaseClientError::Kind::SessionMissing)
            throw;
        self.clearSession();
        co_return;
    }

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("scope"), scopeName(scope));
    HttpRequest request =
        self.m_http.request("POST", self.m_http.endpoint(QStringLiteral("/auth/v1/logout"), query), session.accessToken);
    try {
        co_await SupabaseHttp::send(std::move(request));
    } catch (const SupabaseClientError &error) {
        // Any other refusal rethrows before clearSession(), so the stored session survives.
        if (!sessionAlreadyGone(error))
            throw;
    }
    self.clearSession();
}

QCoro::Task<QString> SupabaseAuthClient::bearerFor(SupabaseAuthClient self)
{
    // When no one is signed in, the project key serves as the bearer, and no refresh is tried.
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
