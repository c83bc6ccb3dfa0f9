#pragma once

#include "KestrinShared/Errors/DecodingError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Reads the members of one JSON object with the rules every record shares:
// a required member must be present, not null and of the right JSON type;
// an optional member that is absent or null is empty, while a present one
// of the wrong type still fails. Failures throw DecodingError naming the key.
//
// Nested records are read through their static `fromJson(const QJsonValue &)`,
// which throws DecodingError itself; the reader prefixes the key path.
class JsonReader
{
public:
    // Throws a TypeMismatch when `value` is not an object.
    explicit JsonReader(const QJsonValue &value);
    explicit JsonReader(QJsonObject object);

    const QJsonObject &object() const noexcept { return m_object; }
    bool contains(QLatin1StringView key) const { return m_object.contains(key); }
    QJsonValue value(QLatin1StringView key) const { return m_object.value(key); }

    QString requiredString(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;

    bool requiredBool(QLatin1StringView key) const;
    std::optional<bool> optionalBool(QLatin1StringView key) const;

    qint64 requiredInt64(QLatin1StringView key) const;
    std::optional<qint64> optionalInt64(QLatin1StringView key) const;

    // An object whose every value is a string.
    QMap<QString, QString> requiredStringMap(QLatin1StringView key) const;

    template<typename T>
    T required(QLatin1StringView key) const
    {
        return decodeNested<T>(key, requiredValue(key, "Dictionary"));
    }

    template<typename T>
    std::optional<T> optional(QLatin1StringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return decodeNested<T>(key, v);
    }

    template<typename T>
    QList<T> requiredList(QLatin1StringView key) const
    {
        return decodeList<T>(key, requiredValue(key, "Array"));
    }

    template<typename T>
    std::optional<QList<T>> optionalList(QLatin1StringView key) const
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return decodeList<T>(key, v);
    }

    // Decodes every element of an array with T::fromJson; the first failing
    // element fails the whole list, its index added to the key path. A record
    // that reads a whole list better at once (sharing what its elements
    // repeat) brings its own `listFromJson(value, path)`, which is used instead.
    template<typename T>
    static QList<T> decodeArray(const QJsonValue &value, const QString &path = {})
    {
        if constexpr (requires { T::listFromJson(value, path); })
            return T::listFromJson(value, path);
        else
            return decodeEach<T>(value, path, &T::fromJson);
    }

    // The loop behind decodeArray, each element read by `decode`: a callable
    // taking the element's QJsonValue and returning a T.
    template<typename T, typename Decode>
    static QList<T> decodeEach(const QJsonValue &value, const QString &path, Decode &&decode)
    {
        if (!value.isArray())
            throw mismatch(path, "Array", value);
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                result.append(decode(array.at(i)));
            } catch (const DecodingError &error) {
                const QString index = QString::number(i);
                throw error.nestedIn(path.isEmpty() ? index : path + u'.' + index);
            }
        }
        return result;
    }

    static DecodingError mismatch(const QString &path, const char *expected, const QJsonValue &found);

private:
    QJsonValue requiredValue(QLatin1StringView key, const char *expected) const;

    template<typename T>
    static T decodeNested(QLatin1StringView key, const QJsonValue &value)
    {
        try {
            return T::fromJson(value);
        } catch (const DecodingError &error) {
            throw error.nestedIn(QString(key));
        }
    }

    template<typename T>
    static QList<T> decodeList(QLatin1StringView key, const QJsonValue &value)
    {
        return decodeArray<T>(value, QString(key));
    }

    QJsonObject m_object;
};
