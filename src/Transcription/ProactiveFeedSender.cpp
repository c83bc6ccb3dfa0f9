/*
 * Posts a transcript excerpt with the current UTC time and its context length to the proactive
 * agent route, then logs whether a task was created. BackendError and KestrinError are caught and
 * logged, so those never reach the awaiter; any other exception type propagates.
 */
#include "Transcription/ProactiveFeedSender.h"

#include "Foundation/Logging/Logger.h"
#include "API/Backend/MeetingRoutes.h"
#include "KestrinShared/Json/Iso8601Date.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

QCoro::Task<> ProactiveFeedSender::send(QString transcript, int contextDurationSeconds)
{
    try {
        // The timestamp is taken when the body is built, formatted as ISO 8601 from UTC.
        const QJsonObject body{
            {u"transcript"_s, transcript},
            {u"timestamp"_s, Iso8601Date::format(QDateTime::currentDateTimeUtc())},
            {u"context_duration_seconds"_s, contextDurationSeconds},
        };
        QCoro::Task<ProactiveTranscriptReply> sending = MeetingRoutes::processTranscript(body);
        const ProactiveTranscriptReply reply = co_await std::move(sending);
        // taskCreated is the only field of the reply that is read.
        if (reply.taskCreated)
            KLOG_INFO(Audio, u"✅ Proactive agent created task from transcript"_s);
        else
            KLOG_INFO(Audio, u"ℹ️ Proactive agent processed transcript (no task created)"_s);
    } catch (const BackendError &error) {
        // A reply from no HTTP server has no status: 0, as it always read.
        if (error.kind() == BackendError::Kind::HttpError || error.kind() == BackendError::Kind::InvalidResponse)
            KLOG_WARNING(Audio, u"Proactive agent returned status "_s + QString::number(error.statusCode()));
        else
            KLOG_ERROR(Audio, u"Failed to send transcript to proactive agent: "_s + error.detail());
    } catch (const KestrinError &error) {
        // Only the description is logged; nothing is retried or reported to the caller.
        KLOG_ERROR(Audio, u"Failed to send transcript to proactive agent: "_s + error.description());
    }
}
