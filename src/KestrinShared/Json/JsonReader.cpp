/*
 * Implements JsonReader's typed member reads. Required reads go through requiredValue, which tells
 * a missing key from a null value before the type is checked. Optional reads treat absent and null
 * alike and check only a present value. Type failures come from mismatch, which names the expected
 * type and the JSON type found.
 */
#include "KestrinShared/Json/JsonReader.h"

#include <cmath>

namespace {

// These names fill the "found" part of a mismatch. Undefined, the value of an absent member, reads
// as "nothing".
const char *typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "a dictionary";
    case QJsonValue::Undefined: break;
    }
    return "nothing";
}

bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The number must be whole and within ±2^53, where a double holds every integer exactly, so
    // toInteger loses nothing. 3.0 passes; 3.5, 1e20, infinity and NaN fail.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9.007199254740992e15;
}

} // namespace

JsonReader::JsonReader(const QJsonValue &value)
{
    if (!value.isObject())
        throw mismatch(QString(), "Dictionary", value);
    m_object = value.toObject();
}

JsonReader::JsonReader(QJsonObject object)
    : m_object(std::move(object))
{
}

DecodingError JsonReader::mismatch(const QString &path, const char *expected, const QJsonValue &found)
{
    // A number found under a String key gives the detail "String but found a number instead".
    return DecodingError(DecodingError::Kind::TypeMismatch, path,
                         QStringLiteral("%1 but found %2 instead")
                             .arg(QLatin1StringView(expected), QLatin1StringView(typeName(found))));
}

QJsonValue JsonReader::requiredValue(QLatin1StringView key, const char *expected) const
{
    const auto it = m_object.constFind(key);
    // A missing key gives KeyNotFound with no detail. A null value gives ValueNotFound with the
    // expected type as detail, for example "Expected String value for "name" but found null".
    if (it == m_object.constEnd())
        throw DecodingError(DecodingError::Kind::KeyNotFound, QString(key), QString());
    const QJsonValue v = it.value();
    if (v.isNull())
        throw DecodingError(DecodingError::Kind::ValueNotFound, QString(key), QLatin1StringView(expected));
    return v;
}

QString JsonReader::requiredString(QLatin1StringView key) const
{
    const QJsonValue v = requiredValue(key, "String");
    if (!v.isString())
        throw mismatch(QString(key), "String", v);
    return v.toString();
}

std::optional<QString> JsonReader::optionalString(QLatin1StringView key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw mismatch(QString(key), "String", v);
    return v.toString();
}

bool JsonReader::requiredBool(QLatin1StringView key) const
{
    const QJsonValue v = requiredValue(key, "Bool");
    if (!v.isBool())
        throw mismatch(QString(key), "Bool", v);
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBool(QLatin1StringView key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw mismatch(QString(key), "Bool", v);
    return v.toBool();
}

qint64 JsonReader::requiredInt64(QLatin1StringView key) const
{
    const QJsonValue v = requiredValue(key, "Int64");
    if (!isWholeNumber(v))
        throw mismatch(QString(key), "Int64", v);
    return v.toInteger();
}

std::optional<qint64> JsonReader::optionalInt64(QLatin1StringView key) const
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!isWholeNumber(v))
        throw mismatch(QString(key), "Int64", v);
    return v.toInteger();
}

QMap<QString, QString> JsonReader::requiredStringMap(QLatin1StringView key) const
{
    const QJsonValue v = requiredValue(key, "Dictionary");
    if (!v.isObject())
        throw mismatch(QString(key), "Dictionary", v);
    const QJsonObject map = v.toObject();
    QMap<QString, QString> result;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // The first value that is not a string fails the whole map, with the path written as
        // key.member.
        if (!it.value().isString())
            throw mismatch(QString(key) + u'.' + it.key(), "String", it.value());
        // QJsonObject keys are unique, so insert never replaces an entry.
        result.insert(it.key(), it.value().toString());
    }
    return result;
}
