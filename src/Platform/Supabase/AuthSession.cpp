/*
 * Turns a token reply into an AuthSession and back, and tells whether its access token has run
 * out. fromJson takes the two tokens first, then the expiry, then the user id, and throws
 * InvalidReply as soon as a required part is missing. toJson writes the keys that fromJson reads,
 * with the expiry as whole seconds.
 */
#include "Platform/Supabase/AuthSession.h"

#include "Platform/Supabase/JsonWebToken.h"
#include "Platform/Supabase/SupabaseClientError.h"

namespace {

// An empty string counts as missing, so "access_token": "" is refused just like a reply without
// the key.
QString requiredText(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty()) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The session reply has no \"%1\"").arg(key));
    }
    return value.toString();
}

// Tries the token's own exp claim, then the absolute expires_at seconds, then expires_in counted
// from the moment of parsing. With none of them the result is invalid, which isExpired treats as
// not expired.
QDateTime expiryOf(const QJsonObject &object, const QString &accessToken)
{
    if (const auto fromToken = JsonWebToken::expiry(accessToken))
        return *fromToken;
    const QJsonValue expiresAt = object.value(QLatin1StringView("expires_at"));
    if (expiresAt.isDouble())
        return QDateTime::fromSecsSinceEpoch(qint64(expiresAt.toDouble()), Qt::UTC);
    const QJsonValue expiresIn = object.value(QLatin1StringView("expires_in"));
    if (expiresIn.isDouble())
        return QDateTime::currentDateTimeUtc().addSecs(qint64(expiresIn.toDouble()));
    return {};
}

} // namespace

AuthSession AuthSession::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The session reply is not a JSON object"));
    }
    const QJsonObject object = value.toObject();

    AuthSession session;
    session.accessToken = requiredText(object, QLatin1StringView("access_token"));
    session.refreshToken = requiredText(object, QLatin1StringView("refresh_token"));
    session.expiresAt = expiryOf(object, session.accessToken);

    // A missing or non-object "user" reads as an empty object, so userId comes out empty and the
    // token's "sub" claim is tried next.
    const QJsonObject user = object.value(QLatin1StringView("user")).toObject();
    session.userId = user.value(QLatin1StringView("id")).toString();
    if (session.userId.isEmpty()) {
        // The token's subject names the same user when the reply leaves the user out.
        session.userId = JsonWebToken::claims(session.accessToken)
                             .value_or(QJsonObject())
                             .value(QLatin1StringView("sub"))
                             .toString();
    }
    if (session.userId.isEmpty()) {
        throw SupabaseClientError(SupabaseClientError::Kind::InvalidReply,
                                  QStringLiteral("The session reply names no user"));
    }
    // Users who signed up by phone have an empty e-mail; that is no address.
    const QString email = user.value(QLatin1StringView("email")).toString();
    if (!email.isEmpty())
        session.email = email;
    return session;
}

QJsonObject AuthSession::toJson() const
{
    QJsonObject user{{QStringLiteral("id"), userId}};
    if (email)
        user.insert(QStringLiteral("email"), *email);

    QJsonObject object{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), user},
    };
    // An invalid expiry is left out, so reading the object back falls to the token's exp claim, or
    // yields invalid again.
    if (expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), expiresAt.toSecsSinceEpoch());
    return object;
}

bool AuthSession::isExpired(std::chrono::seconds margin, const QDateTime &now) const
{
    if (!expiresAt.isValid())
        return false;
    // The boundary counts as expired: with a margin of 60 seconds, a token running out 30 or
    // exactly 60 seconds from now is already expired.
    return expiresAt <= now.addSecs(margin.count());
}
