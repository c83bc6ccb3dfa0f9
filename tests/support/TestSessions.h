#pragma once

#include "Platform/Supabase/AuthSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// Sign-in sessions for tests, without a real identity provider.
namespace TestSessions {

// An unsigned JWT carrying `claims`; the program reads only its "exp".
QString jwtWithClaims(const QJsonObject &claims);
// A JWT whose "exp" is `exp`, in seconds since the epoch.
QString jwtExpiringAt(qint64 exp);
QString jwtExpiringIn(qint64 seconds);

// A session as the store keeps it, running out in `expiresIn` seconds.
AuthSession sessionWithToken(const QString &accessToken, qint64 expiresIn = 3600);
// A session whose token and the session itself both run out in `seconds`.
AuthSession sessionExpiringIn(qint64 seconds);

// What the auth server answers to a sign-in or a refresh.
QByteArray tokenReply(const QString &accessToken, const QString &refreshToken = QStringLiteral("refresh-new"));

// Signs in to the project at `projectUrl` (as SUPABASE_URL names it) as the
// user `userId` with a fresh token valid for an hour, and returns that token.
QString signIn(const QUrl &projectUrl, const QString &userId = QStringLiteral("user-1"));
void signOut(const QUrl &projectUrl);

} // namespace TestSessions
