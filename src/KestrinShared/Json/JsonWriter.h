#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Builds the JSON object of a record: required members always, optional
// members only when they hold a value (never as null).
class JsonWriter
{
public:
    JsonWriter &set(QLatin1StringView key, const QJsonValue &value)
    {
        m_object.insert(key, value);
        return *this;
    }

    template<typename T>
    JsonWriter &setIfPresent(QLatin1StringView key, const std::optional<T> &value)
    {
        if (value)
            m_object.insert(key, toJsonValue(*value));
        return *this;
    }

    QJsonObject object() const { return m_object; }

    // Records encode themselves with `toJson()`; plain values convert directly.
    static QJsonValue toJsonValue(const QString &v) { return v; }
    static QJsonValue toJsonValue(bool v) { return v; }
    static QJsonValue toJsonValue(qint64 v) { return v; }
    static QJsonValue toJsonValue(const QJsonObject &v) { return v; }
    template<typename T>
    static QJsonValue toJsonValue(const T &record) { return record.toJson(); }
    template<typename T>
    static QJsonValue toJsonValue(const QList<T> &list)
    {
        QJsonArray array;
        for (const T &item : list)
            array.append(toJsonValue(item));
        return array;
    }

private:
    QJsonObject m_object;
};
