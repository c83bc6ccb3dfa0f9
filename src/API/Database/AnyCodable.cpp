/*
 * Holds a metadata value as a QJsonValue and checks it at the two boundaries. fromJson walks the
 * value recursively and rejects null or undefined anywhere in it; toJson walks it again and
 * rejects non-finite numbers. The typed constructors build arrays and objects from their elements'
 * stored values, and kind() reads the type back, telling integer from double by value rather than
 * by how the number was made.
 */
#include "API/Database/AnyCodable.h"

#include "KestrinShared/Errors/DecodingError.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

const QString kUnsupportedType = QStringLiteral("Unsupported type");

// Example: 3.0 gives 3 for both fallbacks and counts as whole; 2.5 gives 0 and 1 and does not.
bool isWholeNumber(const QJsonValue &value)
{
    // toInteger() falls back to its argument unless the number is whole and
    // fits 64 bits; two different fallbacks tell the cases apart.
    return value.isDouble() && value.toInteger(0) == value.toInteger(1);
}

// Throws unless `value`, and everything inside it, is of a supported kind.
void checkSupported(const QJsonValue &value)
{
    // Descends through arrays and objects; a branch succeeds only when it ends in a boolean,
    // number or string.
    switch (value.type()) {
    case QJsonValue::Bool:
    case QJsonValue::Double:
    case QJsonValue::String:
        return;
    case QJsonValue::Array:
        for (const QJsonValue element : value.toArray())
            checkSupported(element);
        return;
    case QJsonValue::Object:
        for (const QJsonValue member : value.toObject())
            checkSupported(member);
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined break out of the switch to here; the error names no key or path.
    throw DecodingError(DecodingError::Kind::TypeMismatch, QString(), kUnsupportedType);
}

// Throws unless JSON can write every number inside `value`.
void checkWritable(const QJsonValue &value)
{
    // Only numbers can be non-finite; containers recurse, and other scalars pass.
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        throw KestrinError(kUnsupportedType);
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray())
            checkWritable(element);
    } else if (value.isObject()) {
        for (const QJsonValue member : value.toObject())
            checkWritable(member);
    }
}

} // namespace

AnyCodable::AnyCodable(QJsonValue value)
    : m_value(std::move(value))
{
}

AnyCodable::AnyCodable(bool value)
    : m_value(value)
{
}

AnyCodable::AnyCodable(qint64 value)
    : m_value(value)
{
}

AnyCodable::AnyCodable(double value)
    : m_value(value)
{
}

AnyCodable::AnyCodable(const QString &value)
    : m_value(value)
{
}

// Copies each element's stored value, so nested lists and maps become nested JSON.
AnyCodable::AnyCodable(const QList<AnyCodable> &list)
{
    QJsonArray array;
    for (const AnyCodable &element : list)
        array.append(element.m_value);
    m_value = array;
}

AnyCodable::AnyCodable(const QMap<QString, AnyCodable> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().m_value);
    m_value = object;
}

AnyCodable AnyCodable::fromJson(const QJsonValue &value)
{
    // Checks the whole tree before wrapping it; the private QJsonValue constructor does no checks.
    checkSupported(value);
    return AnyCodable(value);
}

QJsonValue AnyCodable::toJson() const
{
    // Checked on every call, since the double constructor accepts NaN and infinity.
    checkWritable(m_value);
    return m_value;
}

AnyCodable::Kind AnyCodable::kind() const
{
    switch (m_value.type()) {
    case QJsonValue::Bool: return Kind::Bool;
    // Example: AnyCodable(2.0) reports Integer, as does AnyCodable(qint64(5)); 2.5 reports Double.
    case QJsonValue::Double: return isWholeNumber(m_value) ? Kind::Integer : Kind::Double;
    case QJsonValue::Array: return Kind::List;
    case QJsonValue::Object: return Kind::Map;
    // Any type not listed above, String included, reports Text.
    default: return Kind::Text;
    }
}

QList<AnyCodable> AnyCodable::toList() const
{
    QList<AnyCodable> list;
    // toArray gives an empty array for a value of another kind, hence an empty list; toMap behaves
    // the same way.
    for (const QJsonValue element : m_value.toArray())
        list.append(AnyCodable(element));
    return list;
}

QMap<QString, AnyCodable> AnyCodable::toMap() const
{
    QMap<QString, AnyCodable> map;
    const QJsonObject object = m_value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), AnyCodable(it.value()));
    return map;
}
