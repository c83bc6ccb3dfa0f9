#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QStringView>

#include <optional>

// Reads the claims of a JSON Web Token without checking its signature: the
// client only needs to know when a token runs out, the server judges the rest.
class JsonWebToken
{
public:
    JsonWebToken() = delete;

    // The JSON object in the token's second part (base64url, padding optional);
    // empty when the token has fewer than two parts or that part is not a JSON object.
    static std::optional<QJsonObject> claims(QStringView token);

    // The "exp" claim (whole or fractional seconds since 1970); empty when the
    // claims cannot be read or "exp" is missing or not a number.
    static std::optional<QDateTime> expiry(QStringView token);
};
