#pragma once

#include "KestrinShared/Json/JsonReader.h"

#include <QJsonValue>
#include <QList>

// How a reply type reads itself from the body's JSON value: records through
// their fromJson, lists of records element by element.
template<typename T>
struct ReplyDecoder
{
    static T decode(const QJsonValue &value) { return T::fromJson(value); }
};

template<typename T>
struct ReplyDecoder<QList<T>>
{
    static QList<T> decode(const QJsonValue &value) { return JsonReader::decodeArray<T>(value); }
};

// Whether the core reads the body at all for this reply type.
template<typename T>
constexpr bool replyReadsBody()
{
    if constexpr (requires { T::readsBody; })
        return T::readsBody;
    else
        return true;
}
