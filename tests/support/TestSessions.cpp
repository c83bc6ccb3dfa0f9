#include "TestSessions.h"

#include "Platform/Supabase/AuthSessionStore.h"

#include <QDateTime>
#include <QJsonDocument>

namespace TestSessions {

QString jwtWithClaims(const QJsonObject &claims)
{
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(encode(R"({"alg":"HS256"})") + '.'
                               + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + ".c2ln");
}

QString jwtExpiringIn(qint64 seconds)
{
    return jwtWithClaims({{QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + seconds}});
}

AuthSession sessionWithToken(const QString &accessToken, qint64 expiresIn)
{
    return AuthSession{accessToken, QStringLiteral("refresh-old"), QDateTime::currentDateTimeUtc().addSecs(expiresIn),
                       QStringLiteral("user-1"), std::nullopt};
}

QString signIn(const QUrl &projectUrl)
{
    const QString token = jwtExpiringIn(3600);
    AuthSessionStore::forProject(projectUrl).setSession(sessionWithToken(token));
    return token;
}

void signOut(const QUrl &projectUrl)
{
    AuthSessionStore::forProject(projectUrl).clear();
}

} // namespace TestSessions
