#pragma once

#include <QJsonValue>

// The proactive agent's reply to a transcript: whether it made a task of
// it. Read leniently: a reply without a true "task_created" made none.
struct ProactiveTranscriptReply
{
    bool taskCreated = false;

    static ProactiveTranscriptReply fromJson(const QJsonValue &value);
};
