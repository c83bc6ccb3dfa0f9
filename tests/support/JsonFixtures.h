#pragma once

#include "KestrinShared/Errors/DecodingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// Parses a JSON fixture; any top-level value, scalars included. A broken
// fixture is a fault of the test itself, so it stops the program.
inline QJsonValue parseFixture(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test fixture: %s", json.constData());
    return document.array().first();
}

// Parses a JSON object fixture; anything else stops the program, as above.
inline QJsonObject parseObject(const QByteArray &json)
{
    const QJsonValue value = parseFixture(json);
    if (!value.isObject())
        qFatal("test fixture is not a JSON object: %s", json.constData());
    return value.toObject();
}

// `object` with `key` set to `value`.
inline QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// `object` without `key`.
inline QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// The error decoding `json` as T ends with, or empty when it succeeds.
template<typename T>
std::optional<DecodingError> decodingFailure(const QByteArray &json)
{
    try {
        T::fromJson(parseFixture(json));
    } catch (const DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

inline QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

inline QDateTime utcDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}
