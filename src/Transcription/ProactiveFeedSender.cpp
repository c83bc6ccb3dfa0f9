#include "Transcription/ProactiveFeedSender.h"

#include "Foundation/Logging/Logger.h"
#include "API/Backend/MeetingRoutes.h"
#include "KestrinShared/Json/Iso8601Date.h"
#include "Platform/Network/TransportError.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

QCoro::Task<> ProactiveFeedSender::send(QString transcript, int contextDurationSeconds)
{
    try {
        const QJsonObject body{
            {u"transcript"_s, transcript},
            {u"timestamp"_s, Iso8601Date::format(QDateTime::currentDateTimeUtc())},
            {u"context_duration_seconds"_s, contextDurationSeconds},
        };
        auto sending = MeetingRoutes::processTranscript(body);
        const HttpResponse response = co_await std::move(sending);
        if (response.statusCode != 200) {
            KLOG_WARNING(Audio, u"Proactive agent returned status "_s + QString::number(response.statusCode));
            co_return;
        }
        const QJsonDocument reply = QJsonDocument::fromJson(response.body);
        const QJsonValue created = reply.isObject() ? reply.object().value("task_created"_L1) : QJsonValue();
        if (created.isBool() && created.toBool())
            KLOG_INFO(Audio, u"✅ Proactive agent created task from transcript"_s);
        else
            KLOG_INFO(Audio, u"ℹ️ Proactive agent processed transcript (no task created)"_s);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Audio, u"Failed to send transcript to proactive agent: "_s + error.description());
    }
}
