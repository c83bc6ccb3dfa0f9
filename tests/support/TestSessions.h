#pragma once

#include "Platform/Supabase/AuthSession.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

// Sign-in sessions for tests, without a real identity provider.
namespace TestSessions {

// An unsigned JWT carrying `claims`; the program reads only its "exp".
QString jwtWithClaims(const QJsonObject &claims);
QString jwtExpiringIn(qint64 seconds);

// A session as the store keeps it, running out in `expiresIn` seconds.
AuthSession sessionWithToken(const QString &accessToken, qint64 expiresIn = 3600);

// Signs in to the project at `projectUrl` (as SUPABASE_URL names it) with a
// fresh token valid for an hour, and returns that token.
QString signIn(const QUrl &projectUrl);
void signOut(const QUrl &projectUrl);

} // namespace TestSessions
