/*
 * Reads the two required text fields of a stored-document reply into a value. JsonReader's
 * requiredString decides what happens when a field is missing or is not text.
 */
#include "API/Backend/StoredDocumentReply.h"

#include "KestrinShared/Json/JsonReader.h"

using namespace Qt::StringLiterals;

StoredDocumentReply::StoredDocumentReply(QString documentId, QString documentURL)
    : m_documentId(std::move(documentId))
    , m_documentURL(std::move(documentURL))
{
}

StoredDocumentReply StoredDocumentReply::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    return StoredDocumentReply(reader.requiredString("document_id"_L1), reader.requiredString("document_url"_L1));
}
