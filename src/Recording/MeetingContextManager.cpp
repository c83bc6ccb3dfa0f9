/*
 * Links a recording to the backend's meeting task in two coroutines. checkCurrentMeetingContext
 * raises the checking flag, asks the backend for the current context, logs the answer and stores
 * it; it returns nothing on a backend error. onRecordingCompleted builds a completion request from
 * the context the caller passes in, not the stored one. It sends the request and maps the reply to
 * an upload outcome. Both coroutines hold `this` through a QPointer, because the manager may be
 * destroyed while they are suspended at co_await.
 */
#include "Recording/MeetingContextManager.h"

#include "API/Backend/BackendError.h"
#include "API/Backend/MeetingCompletedRequest.h"
#include "API/Backend/MeetingRoutes.h"
#include "Foundation/Logging/Logger.h"

#include <QPointer>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

MeetingContextManager::MeetingContextManager(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<std::optional<MeetingContext>> MeetingContextManager::checkCurrentMeetingContext()
{
    KLOG_INFO(API, u"🔥 MEETING_DEBUG: Step 3 - Starting context check function"_s);
    setChecking(true);
    // The scope guard lowers the checking flag on every exit, the early co_returns in the catch
    // blocks included, and only if the manager still exists.
    const QPointer<MeetingContextManager> self(this);
    const auto done = qScopeGuard([self] {
        if (self)
            self->setChecking(false);
    });

    MeetingContext context;
    try {
        KLOG_INFO(API, u"🔥 MEETING_DEBUG: Step 4 - Making HTTP call to /meeting/current-context"_s);
        QCoro::Task<MeetingContext> asking = MeetingRoutes::fetchCurrentContext();
        context = co_await std::move(asking);
    } catch (const BackendError &error) {
        switch (error.kind()) {
        case BackendError::Kind::InvalidURL:
            KLOG_ERROR(API, u"Failed to create URL for meeting context"_s);
            break;
        // Both kinds log the status code, because either can come with an HTTP status.
        case BackendError::Kind::HttpError:
        case BackendError::Kind::InvalidResponse:
            KLOG_ERROR(API, u"🔥 MEETING_DEBUG: Step 5 - HTTP ERROR! Status code: "_s + QString::number(error.statusCode()));
            break;
        default:
            KLOG_ERROR(API, u"Error checking meeting context: "_s + error.detail());
            break;
        }
        co_return std::nullopt;
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Error checking meeting context: "_s + error.description());
        co_return std::nullopt;
    }
    // The context is stored even when hasMeeting is false, so the stored context follows the
    // backend's last answer.
    if (self)
        self->setContext(context);
    KLOG_INFO(API, u"🔥 MEETING_DEBUG: Step 5 - Backend responded with hasMeeting: "_s
                       + (context.hasMeeting ? u"true"_s : u"false"_s));
    if (context.hasMeeting) {
        KLOG_INFO(API, u"🔥 MEETING_DEBUG: Step 6 - SUCCESS! Got task="_s + context.taskId.value_or(u"none"_s)
                           + u", subtask="_s + context.recordingSubtaskId.value_or(u"none"_s));
        if (context.taskId) {
            KLOG_INFO(API, u"Meeting context available: task="_s + *context.taskId);
            KLOG_DEBUG(API, u"Meeting context available: task="_s + *context.taskId + u", title="_s
                                + context.meetingTitle.value_or(u"Unknown"_s));
        }
    } else {
        KLOG_INFO(API, u"No current meeting found"_s);
    }
    co_return context;
}

QCoro::Task<MeetingUploadOutcome> MeetingContextManager::onRecordingCompleted(
    MeetingContext context, QString transcriptPath, double duration, std::optional<QString> summary,
    std::optional<QStringList> actionItems, std::optional<QStringList> keyDecisions, std::optional<QString> userId)
{
    // Only a context for which namesRecordingTask holds goes on; the dereferences of taskId and
    // recordingSubtaskId below follow this check.
    if (!context.namesRecordingTask()) {
        KLOG_INFO(API, u"No task context for completed recording"_s);
        co_return MeetingUploadOutcome::failed;
    }
    MeetingCompletedRequest request;
    request.taskId = *context.taskId;
    request.recordingSubtaskId = *context.recordingSubtaskId;
    request.summary = summary.value_or(MeetingCompletedRequest::defaultSummary);
    request.actionItems = actionItems.value_or(QStringList());
    request.keyDecisions = keyDecisions.value_or(QStringList());
    request.transcriptPath = transcriptPath;
    request.durationMinutes = MeetingCompletedRequest::minutesOf(duration);
    // An empty participant list is sent as the single entry "Unknown".
    request.participants = context.participants.isEmpty() ? QStringList{u"Unknown"_s} : context.participants;

    const QPointer<MeetingContextManager> self(this);
    // With a userId the request is bound to that account's session; without one, the default
    // completion policy applies.
    const RequestPolicy policy =
        userId ? MeetingRoutes::completedPolicy().forAccount(*userId) : MeetingRoutes::completedPolicy();
    QCoro::Task<RecordingStoreReply<EmptyBackendResponse>> sending = MeetingRoutes::reportCompleted(request.toJson(), policy);
    const RecordingStoreReply<EmptyBackendResponse> reply = co_await std::move(sending);
    using NotSent = RecordingStoreReply<EmptyBackendResponse>::NotSent;
    // The reply is checked in a fixed order: first no URL or a local failure, then waiting for
    // sign-in, then a failure with no reply, then a status that was not stored, and only after all
    // of these success.
    if (reply.notSent == NotSent::noURL) {
        KLOG_ERROR(API, u"Failed to create URL for meeting completion"_s);
        co_return MeetingUploadOutcome::failed;
    }
    if (reply.notSent == NotSent::localFailure) {
        KLOG_ERROR(API, u"Error sending meeting completion: "_s + reply.failure);
        co_return MeetingUploadOutcome::failed;
    }
    const RecordingUploadOutcome &judged = reply.outcome;
    if (judged.kind() == RecordingUploadOutcome::Kind::waitsForSignIn) {
        KLOG_INFO(API, u"Meeting completion waits for sign-in"_s);
        co_return MeetingUploadOutcome::waitingForSignIn;
    }
    if (!reply.failure.isEmpty()) {
        // No reply: the backend may never have seen it.
        KLOG_ERROR(API, u"Error sending meeting completion: "_s + reply.failure);
        // Retry and not failed: a failure with no reply leaves unknown whether the backend took
        // the report.
        co_return MeetingUploadOutcome::retry;
    }
    if (!judged.isStored()) {
        KLOG_ERROR(API, u"Failed to send meeting completion: "_s + QString::number(reply.status));
        co_return meetingUploadOutcomeOf(judged);
    }
    // alreadyStored counts as sent, so reporting twice still ends in `sent`.
    if (judged.kind() == RecordingUploadOutcome::Kind::alreadyStored)
        KLOG_INFO(API, u"Meeting completion already stored for task: "_s + request.taskId);
    else
        KLOG_INFO(API, u"Successfully sent meeting completion for task: "_s + request.taskId);
    // A later meeting's context is not this one's to clear.
    if (self && self->m_currentMeetingContext == context)
        self->setContext(std::nullopt);
    co_return MeetingUploadOutcome::sent;
}

void MeetingContextManager::setChecking(bool checking)
{
    // The signal fires only when the flag actually changes.
    if (m_isCheckingContext == checking)
        return;
    m_isCheckingContext = checking;
    Q_EMIT isCheckingContextChanged();
}

// Unlike setChecking, this emits on every call, even when the context did not change.
void MeetingContextManager::setContext(std::optional<MeetingContext> context)
{
    m_currentMeetingContext = std::move(context);
    Q_EMIT currentMeetingContextChanged();
}
