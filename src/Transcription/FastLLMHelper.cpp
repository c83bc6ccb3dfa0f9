/*
 * Sends the in-meeting question, in-meeting summary and final summary requests to the backend
 * through MeetingRoutes and shapes the replies for callers. The question and in-meeting summary go
 * through postForText, which turns a BackendError into a DomainError with a panel code via
 * rethrowForPanel; their text is then cut by boundedForPanel. The final summary takes its reply as
 * a BackendResult, maps each error kind to its own code and log lines, then reads success, status
 * and summary to choose between the real text and the placeholder. pickActionItems reads the
 * already cut in-meeting summary.
 */
#include "Transcription/FastLLMHelper.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/Text/PerceivedLength.h"
#include "API/Backend/MeetingRoutes.h"
#include "API/Backend/ResultOf.h"
#include "KestrinShared/Errors/DomainError.h"
#include "Utilities/Notifications/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

const QString FastLLMHelper::errorDomain = u"FastLLMHelper"_s;
const QString FastLLMHelper::summaryPlaceholder =
    u"⏳ Generating comprehensive meeting summary... This may take a moment."_s;

namespace {

// Every error this file raises itself carries errorDomain, so callers can tell these errors apart
// from transport errors by domain.
DomainError failure(int code, const QString &description)
{
    return DomainError(FastLLMHelper::errorDomain, code, description);
}

using Route = QCoro::Task<QString> (*)(QJsonObject);

// A failure of the in-meeting routes as the panel reports it: codes 1, 4, 5
// and 8; a transfer that got no reply as the transport said it.
[[noreturn]] void rethrowForPanel(const BackendError &error)
{
    // The codes are 5 for not signed in, 1 for a bad URL, 8 for an HTTP or response error with its
    // status, and 4 for a body that could not be decoded.
    switch (error.kind()) {
    case BackendError::Kind::NotSignedIn:
        throw failure(5, u"Not authenticated"_s);
    case BackendError::Kind::InvalidURL:
        throw failure(1, u"Failed to create URL"_s);
    case BackendError::Kind::HttpError:
    case BackendError::Kind::InvalidResponse:
        throw failure(8, u"Backend error: "_s + QString::number(error.statusCode()));
    case BackendError::Kind::DecodingFailed:
        throw failure(4, u"Failed to parse response"_s);
    default:
        // Other kinds rethrow the underlying exception when there is one, so it reaches the caller
        // as its own type; otherwise the BackendError is thrown.
        if (error.cause())
            std::rethrow_exception(error.cause());
        throw error;
    }
}

// One POST of `body` through `route` as the signed-in user: the reply's text.
QCoro::Task<QString> postForText(Route route, QJsonObject body)
{
    QCoro::Task<QString> sending = route(std::move(body));
    try {
        // The await sits inside the try so that a BackendError raised while the request runs is
        // translated for the panel.
        co_return co_await std::move(sending);
    } catch (const BackendError &error) {
        // rethrowForPanel never returns, so no co_return follows it.
        rethrowForPanel(error);
    }
}

void logReply(int status, qsizetype bytes)
{
    KLOG_INFO(Audio, u"📊 Response status: "_s + QString::number(status));
    KLOG_INFO(Audio, u"📊 Response data: "_s + QString::number(bytes) + u" bytes"_s);
}

// `text` cut to what the panel shows: the reply comes from a service and a
// runaway one must not fill the panel with megabytes of text.
QString boundedForPanel(QString text, const QString &what)
{
    const qsizetype limit = FastLLMHelper::maxPanelReplyLength;
    if (text.size() <= limit)
        return text;
    KLOG_WARNING(Audio, u"✂️ "_s + what + u" cut to "_s + QString::number(limit) + u" characters (was "_s
                            + QString::number(text.size()) + u")"_s);
    // If the last kept unit is the first half of a surrogate pair, the cut moves back one so no
    // lone surrogate is left. With the limit at 20,000 and a high surrogate at index 19,999,
    // 19,999 units are kept.
    const qsizetype cut = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
    text.truncate(cut);
    // The ellipsis makes the result one unit longer than the limit, so it is at most 20,001.
    text.append(u'…');
    return text;
}

} // namespace

FastLLMHelper::FastLLMHelper()
{
    KLOG_INFO(UI, u"📊 FastLLMHelper initialized - using backend for summaries"_s);
}

QCoro::Task<QString> FastLLMHelper::askQuestion(QString question, QString context) const
{
    // What was asked stays out of the log.
    KLOG_INFO(Audio, u"🤔 Asking question via backend ("_s + QString::number(PerceivedLength::of(question)) + u" chars)"_s);
    // The question and the transcript so far form the body; only their lengths reach the log.
    QCoro::Task<QString> asking =
        postForText(&MeetingRoutes::askInMeeting, QJsonObject{{u"question"_s, question}, {u"transcript"_s, context}});
    // A failure propagates out of this await, so the answer is logged and cut only on success.
    const QString answer = co_await std::move(asking);
    KLOG_INFO(Audio, u"✅ Q&A answer received: "_s + QString::number(PerceivedLength::of(answer)) + u" chars"_s);
    co_return boundedForPanel(answer, u"Q&A answer"_s);
}

QCoro::Task<InMeetingSummary> FastLLMHelper::generateSummary(QString transcript) const
{
    KLOG_INFO(Audio, u"📝 Generating in-meeting summary via backend"_s);
    // previous_summary is always sent as null, so each summary is built from the transcript alone.
    QCoro::Task<QString> summing = postForText(
        &MeetingRoutes::summarizeInMeeting,
        QJsonObject{{u"transcript"_s, transcript}, {u"previous_summary"_s, QJsonValue::Null}});
    InMeetingSummary result;
    result.summary = co_await std::move(summing);
    KLOG_INFO(Audio, u"✅ In-meeting summary received: "_s + QString::number(PerceivedLength::of(result.summary)) + u" chars"_s);
    result.summary = boundedForPanel(std::move(result.summary), u"In-meeting summary"_s);
    // The summary is cut before action items are picked, so they come only from the text the panel
    // shows.
    result.actionItems = pickActionItems(result.summary);
    co_return result;
}

QCoro::Task<FinalSummary> FastLLMHelper::generateFinalSummary(QString transcript) const
{
    KLOG_INFO(Audio, u"🌐 Generating summary via backend (transcript: "_s + QString::number(PerceivedLength::of(transcript))
                         + u" chars)"_s);
    KLOG_INFO(Audio, u"🚀 Starting backend summary generation..."_s);
    KLOG_INFO(Audio, u"🔗 Base URL: "_s + MeetingRoutes::baseURL());
    // The title is fixed, participants is empty and duration is null; only the transcript varies
    // between calls.
    const QJsonObject body{
        {u"transcript"_s, transcript},
        {u"meeting_title"_s, u"Meeting Summary"_s},
        {u"participants"_s, QJsonArray()},
        {u"duration_minutes"_s, QJsonValue::Null},
    };
    KLOG_INFO(Audio, u"📦 Payload prepared (transcript: "_s + QString::number(PerceivedLength::of(transcript)) + u" chars)"_s);
    KLOG_INFO(Audio, u"📡 Sending POST request..."_s);
    // resultOf delivers a failure as a value instead of an exception, so each error kind can be
    // logged with the reply size before it is thrown.
    QCoro::Task<BackendResult<MeetingSummaryReply>> sending = resultOf(MeetingRoutes::generateSummary(body));
    const BackendResult<MeetingSummaryReply> sent = co_await std::move(sending);
    // errorAs gives null when the failure is not a BackendError; such failures skip the switch and
    // are rethrown below.
    if (const BackendError *error = sent.errorAs<BackendError>()) {
        switch (error->kind()) {
        case BackendError::Kind::InvalidURL: {
            const QString message = u"Failed to create backend URL from base: "_s + MeetingRoutes::baseURL();
            KLOG_ERROR(Audio, u"❌ URL creation failed - "_s + message);
            throw failure(1, message);
        }
        case BackendError::Kind::NotSignedIn:
            KLOG_ERROR(Audio, u"❌ Authentication failed"_s);
            throw failure(5, u"User not authenticated"_s);
        case BackendError::Kind::HttpError:
        case BackendError::Kind::InvalidResponse:
            // logReply gets the reply body's size in UTF-8 bytes, or 0 when there is no body text.
            logReply(error->statusCode(), error->replyText() ? error->replyText()->toUtf8().size() : 0);
            KLOG_ERROR(Audio, u"❌ HTTP error "_s + QString::number(error->statusCode()));
            throw failure(8, u"Backend HTTP error: "_s + QString::number(error->statusCode()));
        case BackendError::Kind::DecodingFailed:
            logReply(error->statusCode(), error->replyText() ? error->replyText()->toUtf8().size() : 0);
            KLOG_ERROR(Audio, u"❌ JSON parse failed"_s);
            throw failure(4, u"Failed to parse JSON response"_s);
        default:
            if (error->cause())
                std::rethrow_exception(error->cause());
            // A kind with no cause leaves the switch and is rethrown below as the stored error.
            break;
        }
    }
    // Rethrows any failure not handled above, keeping its original type.
    if (!sent.isSuccess())
        std::rethrow_exception(sent.error());
    const MeetingSummaryReply &reply = sent.value();
    // The status logged here is the fixed value 200; only the body size comes from the reply.
    logReply(200, reply.bodyBytes);
    QStringList quoted;
    for (const QString &key : reply.keys)
        quoted.append(u"\""_s + key + u"\""_s);
    KLOG_INFO(Audio, u"📄 JSON keys: ["_s + quoted.join(u", "_s) + u"]"_s);

    // success is optional: a missing field gives code 9, and an explicit false gives code 3 with
    // the backend's message, or a default text.
    if (!reply.success) {
        KLOG_ERROR(Audio, u"❌ Missing success field"_s);
        throw failure(9, u"Missing success field in response"_s);
    }
    if (!*reply.success) {
        const QString text = reply.message.value_or(u"Unknown backend error"_s);
        KLOG_ERROR(Audio, u"❌ Backend returned success=false: "_s + text);
        throw failure(3, u"Backend error: "_s + text);
    }
    // A queued reply posts MeetingSummaryGenerating with the transcript's perceived length and
    // returns the placeholder in place of a summary.
    if (reply.status == "processing"_L1) {
        KLOG_INFO(Audio, u"⏳ Backend queued - summary will arrive via SSE"_s);
        NotificationCenter::defaultCenter().post(u"MeetingSummaryGenerating"_s, nullptr,
                                                 QVariantMap{{u"transcript_length"_s, int(PerceivedLength::of(transcript))}});
        co_return FinalSummary{summaryPlaceholder, true};
    }
    // An empty summary is treated like a missing one and also yields the placeholder.
    if (reply.summary && !reply.summary->isEmpty()) {
        KLOG_INFO(Audio, u"✅ Received summary: "_s + QString::number(PerceivedLength::of(*reply.summary)) + u" chars"_s);
        co_return FinalSummary{*reply.summary, false};
    }
    KLOG_INFO(Audio, u"⏳ Async mode - returning placeholder"_s);
    co_return FinalSummary{summaryPlaceholder, true};
}

QStringList FastLLMHelper::pickActionItems(const QString &summary)
{
    static const QStringList markers{u"•"_s, u"-"_s, u"*"_s};
    static const QStringList keywords{u"will"_s, u"should"_s, u"need"_s, u"action"_s};
    QStringList items;
    // For example, "- We will send the deck" is kept, trimmed; "We will send it" is not, because
    // it has no marker.
    for (const QString &line : summary.split(u'\n')) {
        // The marker may sit anywhere in the line, so a hyphenated word counts too: "A follow-up
        // is needed" is kept.
        const bool bulleted = std::any_of(markers.begin(), markers.end(),
                                          [&](const QString &marker) { return line.contains(marker); });
        if (!bulleted)
            continue;
        const QString lower = line.toLower();
        // Keywords match inside words after lowercasing, so "Needed" and "transaction" both match.
        const bool actionable = std::any_of(keywords.begin(), keywords.end(),
                                            [&](const QString &keyword) { return lower.contains(keyword); });
        if (actionable)
            items.append(line.trimmed());
    }
    return items;
}
