/*
 * Keeps a step's display fields in the JSON object they arrived in. fields() and field() read from
 * that object, and the constructor fills it from a map. fromJson checks the object strictly before
 * adopting it whole.
 */
#include "KestrinShared/Models/EventDisplay.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

EventDisplay::EventDisplay(QString type, const QMap<QString, QString> &fields)
    : m_type(std::move(type))
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        m_fields.insert(it.key(), it.value());
}

QMap<QString, QString> EventDisplay::fields() const
{
    QMap<QString, QString> fields;
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it)
        fields.insert(fields.cend(), it.key(), it->toString());
    return fields;
}

QString EventDisplay::field(QStringView name) const
{
    // A name that is not present gives an undefined value, whose toString is empty.
    return m_fields.value(name).toString();
}

EventDisplay EventDisplay::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString type = reader.requiredString("type"_L1);

    // A missing key, a null and a non-object each raise a different error, and all of them use the
    // key path "fields".
    const auto fields = reader.object().constFind("fields"_L1);
    if (fields == reader.object().constEnd())
        throw DecodingError(DecodingError::Kind::KeyNotFound, u"fields"_s, QString());
    if (fields->isNull())
        throw DecodingError(DecodingError::Kind::ValueNotFound, u"fields"_s, u"Dictionary"_s);
    if (!fields->isObject())
        throw JsonReader::mismatch(u"fields"_s, "Dictionary", *fields);

    QJsonObject object = fields->toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Because of this check every stored value is a string. The first value that is not fails
        // with a path such as fields.title.
        if (!it->isString())
            throw JsonReader::mismatch(u"fields."_s + it.key(), "String", *it);
    }
    // Built with an empty map and then handed the checked object, so the object is never copied
    // into a map and back.
    EventDisplay display(std::move(type), {});
    display.m_fields = std::move(object);
    return display;
}

QJsonObject EventDisplay::toJson() const
{
    JsonWriter writer;
    writer.set("type"_L1, m_type).set("fields"_L1, m_fields);
    return writer.object();
}
