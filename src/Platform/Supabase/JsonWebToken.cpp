/*
 * Decodes the payload part of a JSON Web Token into its claims and reads the expiry from them,
 * without checking any signature.
 */
#include "Platform/Supabase/JsonWebToken.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

std::optional<QJsonObject> JsonWebToken::claims(QStringView token)
{
    const qsizetype firstDot = token.indexOf(u'.');
    if (firstDot < 0)
        return std::nullopt;
    const qsizetype secondDot = token.indexOf(u'.', firstDot + 1);
    // With no second dot, everything after the first dot is taken as the payload, so
    // "header.payload" is read too.
    const QStringView payload = secondDot < 0 ? token.sliced(firstDot + 1)
                                              : token.sliced(firstDot + 1, secondDot - firstDot - 1);

    // Tokens carry the URL alphabet without padding; turn that into plain base64.
    QByteArray base64 = payload.toLatin1();
    base64.replace('-', '+').replace('_', '/');
    // Pads to a multiple of four: a 22-character payload gets two "=" to reach 24.
    while (base64.size() % 4 != 0)
        base64.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QDateTime> JsonWebToken::expiry(QStringView token)
{
    const std::optional<QJsonObject> object = claims(token);
    if (!object)
        return std::nullopt;
    const QJsonValue exp = object->value(QLatin1StringView("exp"));
    if (!exp.isDouble() || !std::isfinite(exp.toDouble()))
        return std::nullopt;
    // exp is in seconds; multiplying by 1000 and rounding keeps fractional seconds, so 1.5 becomes
    // 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(exp.toDouble() * 1000.0)), Qt::UTC);
}
