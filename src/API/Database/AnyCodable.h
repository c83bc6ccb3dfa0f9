#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

// One JSON value of the kinds the activity log's free-form metadata may
// hold: a boolean, a whole number, any other number, a text, or a list or
// map of such values. JSON null is not one of them, anywhere inside.
//
// A number whose value is whole and fits 64 bits counts as an integer,
// whichever way it was written or made.
class AnyCodable
{
public:
    enum class Kind { Bool, Integer, Double, Text, List, Map };

    explicit AnyCodable(bool value);
    explicit AnyCodable(qint64 value);
    explicit AnyCodable(double value);
    explicit AnyCodable(const QString &value);
    explicit AnyCodable(const QList<AnyCodable> &list);
    explicit AnyCodable(const QMap<QString, AnyCodable> &map);

    // Throws DecodingError (type mismatch, "Unsupported type") for null, or
    // for a list or object holding null at any depth.
    static AnyCodable fromJson(const QJsonValue &value);
    // Throws KestrinError ("Unsupported type") for a number JSON cannot write
    // (NaN, infinity).
    QJsonValue toJson() const;

    Kind kind() const;
    bool toBool() const { return m_value.toBool(); }
    qint64 toInteger() const { return m_value.toInteger(); }
    double toDouble() const { return m_value.toDouble(); }
    QString toText() const { return m_value.toString(); }
    // The elements or members; empty for a value of another kind.
    QList<AnyCodable> toList() const;
    QMap<QString, AnyCodable> toMap() const;

    bool operator==(const AnyCodable &other) const = default;

private:
    explicit AnyCodable(QJsonValue value);

    QJsonValue m_value;
};
