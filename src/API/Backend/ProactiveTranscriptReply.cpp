/*
 * Reads the agent's reply; only a JSON boolean true under "task_created" counts, and anything else
 * gives false.
 */
#include "API/Backend/ProactiveTranscriptReply.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

ProactiveTranscriptReply ProactiveTranscriptReply::fromJson(const QJsonValue &value)
{
    const QJsonValue created = value.toObject().value("task_created"_L1);
    return ProactiveTranscriptReply{created.isBool() && created.toBool()};
}
