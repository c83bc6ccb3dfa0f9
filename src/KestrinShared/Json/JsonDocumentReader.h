#pragma once

#include "KestrinShared/Json/JsonReader.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

// Entry points that turn a whole JSON text into records.
class JsonDocumentReader
{
public:
    // Parses `data` as JSON; throws DataCorrupted when it is no JSON text.
    static QJsonValue parse(const QByteArray &data);

    template<typename T>
    static T decode(const QByteArray &data)
    {
        return T::fromJson(parse(data));
    }

    template<typename T>
    static QList<T> decodeList(const QByteArray &data)
    {
        return JsonReader::decodeArray<T>(parse(data));
    }
};
