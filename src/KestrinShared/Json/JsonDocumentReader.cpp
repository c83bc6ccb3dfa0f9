/*
 * Turns raw reply bytes into the JSON value that a record's fromJson or decodeArray reads.
 */
#include "KestrinShared/Json/JsonDocumentReader.h"

QJsonValue JsonDocumentReader::parse(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The empty coding path makes the message name the top-level value.
        throw DecodingError(DecodingError::Kind::DataCorrupted, QString(),
                            QStringLiteral("The given data was not valid JSON (%1 at offset %2).")
                                .arg(parseError.errorString())
                                .arg(parseError.offset));
    }
    // An array stays an array for decodeList; any other document is handed on as its object.
    if (document.isArray())
        return document.array();
    return document.object();
}
