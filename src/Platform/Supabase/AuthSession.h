#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <optional>

// One signed-in session of the Supabase project, as the token endpoint hands it out.
struct AuthSession
{
    QString accessToken;
    QString refreshToken;
    // When the access token runs out; invalid when the server did not say.
    QDateTime expiresAt;
    QString userId;
    std::optional<QString> email;

    // Reads a token reply ({"access_token", "refresh_token", "expires_at" or
    // "expires_in", "user": {"id", "email"}}). The expiry comes from the access
    // token's "exp" claim first, since that is what the server will enforce.
    // Throws SupabaseClientError (InvalidReply) when a required part is missing.
    static AuthSession fromJson(const QJsonValue &value);
    // The same shape, so a kept session reads back through fromJson.
    QJsonObject toJson() const;

    // True when the token runs out within `margin` of `now`. A session whose
    // expiry is unknown is left for the server to judge.
    bool isExpired(std::chrono::seconds margin = std::chrono::seconds(0),
                   const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    bool operator==(const AuthSession &other) const = default;
};
