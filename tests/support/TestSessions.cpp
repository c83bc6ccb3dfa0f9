/*
 * Builds JWT-shaped tokens with chosen claims, AuthSessions whose token expiry matches the
 * session's, and a token endpoint's JSON reply, and signs a user in or out by writing the
 * project's AuthSessionStore.
 */
#include "TestSessions.h"

#include "Platform/Supabase/AuthSessionStore.h"

#include <QDateTime>
#include <QJsonDocument>

namespace TestSessions {

QString jwtWithClaims(const QJsonObject &claims)
{
    const auto encode = [](const QByteArray &bytes) {
        // URL-safe base64 without padding, as JWT segments use.
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // The header and claims are encoded; the last segment is a fixed literal, so only the claims
    // vary.
    return QString::fromLatin1(encode(R"({"alg":"HS256"})") + '.'
                               + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln");
}

QString jwtExpiringAt(qint64 exp)
{
    return jwtWithClaims({{QStringLiteral("exp"), exp}});
}

QString jwtExpiringIn(qint64 seconds)
{
    // Seconds are added to the current time: 3600 gives an exp one hour from now, and a negative
    // value gives an already expired token.
    return jwtExpiringAt(QDateTime::currentSecsSinceEpoch() + seconds);
}

AuthSession sessionWithToken(const QString &accessToken, qint64 expiresIn)
{
    // The refresh token and user id are fixed, and expiresAt is counted from now, independent of
    // any exp inside accessToken.
    return AuthSession{accessToken, QStringLiteral("refresh-old"), QDateTime::currentDateTimeUtc().addSecs(expiresIn),
                       QStringLiteral("user-1"), std::nullopt};
}

AuthSession sessionExpiringIn(qint64 seconds)
{
    // One instant for both, so the token and the session never disagree by a second.
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + seconds;
    AuthSession session = sessionWithToken(jwtExpiringAt(exp));
    // Replaces the expiry that sessionWithToken computed from its own clock reading with the same
    // exp the token carries.
    session.expiresAt = QDateTime::fromSecsSinceEpoch(exp, Qt::UTC);
    return session;
}

QByteArray tokenReply(const QString &accessToken, const QString &refreshToken)
{
    const QJsonObject reply{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), 3600},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")},
                     {QStringLiteral("email"), QStringLiteral("ada@example.com")}}},
    };
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QString signIn(const QUrl &projectUrl, const QString &userId)
{
    AuthSession session = sessionExpiringIn(3600);
    session.userId = userId;
    AuthSessionStore::forProject(projectUrl).setSession(session);
    return session.accessToken;
}

void signOut(const QUrl &projectUrl)
{
    AuthSessionStore::forProject(projectUrl).clear();
}

} // namespace TestSessions
