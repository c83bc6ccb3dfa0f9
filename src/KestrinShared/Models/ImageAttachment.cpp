/*
 * Builds and serialises chat attachments. fromJson maps "document_id" to id and also reads url,
 * type and an optional created_at text. toJson writes the same keys. fileName is set only through
 * withFileName and never touches JSON, so it is lost on a JSON round trip.
 */
#include "KestrinShared/Models/ImageAttachment.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

ImageAttachment::ImageAttachment(QString id, QString url, QString type,
                                 std::optional<QString> createdAt)
    : m_id(std::move(id))
    , m_url(std::move(url))
    , m_type(std::move(type))
    , m_createdAt(std::move(createdAt))
{
}

// Returns a changed copy and leaves the receiver as it was. Passing nullopt clears the name.
ImageAttachment ImageAttachment::withFileName(std::optional<QString> fileName) const
{
    ImageAttachment named = *this;
    named.m_fileName = std::move(fileName);
    return named;
}

ImageAttachment ImageAttachment::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    QString id = reader.requiredString("document_id"_L1);
    QString url = reader.requiredString("url"_L1);
    QString type = reader.requiredString("type"_L1);
    // created_at is kept as raw text and is not parsed as a date.
    std::optional<QString> createdAt = reader.optionalString("created_at"_L1);
    return ImageAttachment(std::move(id), std::move(url), std::move(type), std::move(createdAt));
}

QJsonObject ImageAttachment::toJson() const
{
    JsonWriter writer;
    writer.set("document_id"_L1, m_id)
        .set("url"_L1, m_url)
        .set("type"_L1, m_type)
        .setIfPresent("created_at"_L1, m_createdAt);
    return writer.object();
}
