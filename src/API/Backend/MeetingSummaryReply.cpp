/*
 * Reads the generate-summary reply leniently. Anything but an object fails, while each member is
 * taken only when it has the expected type and is otherwise left empty.
 */
#include "API/Backend/MeetingSummaryReply.h"

#include "KestrinShared/Json/JsonReader.h"

#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

MeetingSummaryReply MeetingSummaryReply::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        throw JsonReader::mismatch(QString(), "Object", value);
    const QJsonObject object = value.toObject();
    MeetingSummaryReply reply;
    reply.keys = object.keys();
    std::sort(reply.keys.begin(), reply.keys.end());
    if (const QJsonValue success = object.value("success"_L1); success.isBool())
        reply.success = success.toBool();
    if (const QJsonValue message = object.value("message"_L1); message.isString())
        reply.message = message.toString();
    // QJsonValue::toString gives an empty string for a missing or non-string value, so status
    // needs no type check.
    reply.status = object.value("status"_L1).toString();
    if (const QJsonValue summary = object.value("summary"_L1); summary.isString())
        reply.summary = summary.toString();
    return reply;
}
