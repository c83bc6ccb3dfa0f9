/*
 * Serves the account service's memories, preferences and feedback over UserDataRoutes and adds
 * this family's log lines. Reads go through awaitRead, which logs a decoding failure with the
 * route's prefix, or any other failure through PerUserRoute, and then rethrows. Writes go through
 * sendWrite, which logs the status, optionally a refused reply's text, and rethrows every
 * BackendError. Each call builds its request policy from the held token provider at the moment it
 * runs; no other state is kept between calls.
 */
#include "API/Database/AccountDataService.h"

#include "API/Backend/UserDataRoutes.h"
#include "API/Database/MemoryItem.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/PreferencesPayload.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DecodingError.h"

using namespace Qt::StringLiterals;

namespace {

// What every route of this file says when no request could be sent or no
// reply came. `subject` names what the route does ("memory fetch").
PerUserRoute::FailureLines failureLines(const QString &subject, const QString &transportPrefix,
                                        const QString &invalidResponse = QString())
{
    // For the subject "memory fetch", the token line reads "No auth token available for memory
    // fetch".
    return {Logger::Category::Database, u"No auth token available for "_s + subject,
            u"Failed to create URL for "_s + subject, transportPrefix, invalidResponse};
}

RequestPolicy accountPolicy(AccessTokenProvider &tokens)
{
    // Reads and writes alike use the default write timeout of accountWriteTimeoutMs.
    return UserDataRoutes::accountPolicy(&tokens);
}

// How a writing route reports its outcome.
struct WriteLog
{
    // Used for every failure except a refused status, which the status line and errorBody report
    // instead.
    PerUserRoute::FailureLines failures;
    std::function<void(int status)> status; // the route's status line(s)
    QString errorBody;                      // prefix of a refused reply's text; empty: not logged
};

QCoro::Task<> sendWrite(QCoro::Task<int> sending, WriteLog log)
{
    // Filled only when the send throws; a successful send returns early, so the code after the try
    // always has a value.
    std::optional<BackendError> failure;
    try {
        const int status = co_await std::move(sending);
        log.status(status);
        co_return;
    } catch (const BackendError &error) {
        failure = error;
    }
    // Missing token, unbuildable URL, no reply or a reply from no HTTP server: these are logged in
    // the route's words and rethrown with no status line.
    if (failure->kind() != BackendError::Kind::HttpError) {
        PerUserRoute::logFailure(*failure, log.failures);
        throw *failure;
    }
    // A refused reply still gets the route's status line. For example, a 404 on delete logs
    // "Memory deletion - Status: 404, Success: " with a false flag before the error is rethrown.
    log.status(failure->statusCode());
    // Only routes with a non-empty errorBody prefix log the refused text, and only when the reply
    // carried text.
    if (!log.errorBody.isEmpty() && failure->replyText())
        KLOG_ERROR(Database, log.errorBody + *failure->replyText());
    throw *failure;
}

std::function<void(int)> statusWithFlag(const QString &prefix)
{
    // The prefix is copied into the lambda, which lives in WriteLog and is called after the send
    // resumes.
    return [prefix](int status) {
        KLOG_DEBUG(Database, prefix + QString::number(status) + u", Success: "_s
                                 + PerUserRoute::flag(status >= 200 && status <= 299));
    };
}

// Awaits a read of this family; logs a failure in the route's words before passing it on.
template<typename T>
QCoro::Task<T> awaitRead(QCoro::Task<T> reading, PerUserRoute::FailureLines lines, QString decodePrefix)
{
    std::optional<BackendError> failure;
    try {
        co_return co_await std::move(reading);
    } catch (const BackendError &error) {
        failure = error;
    }
    // A decoding failure is logged with the route's own prefix and the decoder's detail; every
    // other kind goes through logFailure.
    if (failure->kind() == BackendError::Kind::DecodingFailed)
        KLOG_ERROR(Database, decodePrefix + failure->detail());
    else
        PerUserRoute::logFailure(*failure, lines);
    throw *failure;
}

} // namespace

AccountDataService::AccountDataService(AccessTokenProvider &tokens)
    : m_tokens(tokens)
{
}

QCoro::Task<std::optional<QList<MemoryItem>>> AccountDataService::fetchMemories()
{
    QCoro::Task<BackendMemoryResponse> reading =
        awaitRead(UserDataRoutes::fetchMemories(accountPolicy(m_tokens)),
                  failureLines(u"memory fetch"_s, u"Failed to fetch memories: "_s),
                  u"Failed to decode memories response: "_s);
    const BackendMemoryResponse reply = co_await std::move(reading);
    // A reply with success=false gives nothing instead of throwing, so callers must tell that
    // apart from an empty list.
    if (!reply.success()) {
        KLOG_ERROR(Database, u"Backend API returned success=false for memory fetch"_s);
        co_return std::nullopt;
    }
    QList<MemoryItem> memories;
    // Memories are appended in reply order, keeping the backend's ordering.
    memories.reserve(reply.memories().size());
    for (const BackendMemory &memory : reply.memories())
        memories.append(MemoryItem(memory.memoryId(), memory.content()));
    KLOG_DEBUG(Database, u"Successfully fetched %1 memories from backend"_s.arg(memories.size()));
    co_return memories;
}

QCoro::Task<QString> AccountDataService::fetchPreferences()
{
    // The URL is logged only when it can be built; an unbuildable URL still fails inside the read.
    if (const std::optional<QUrl> url = UserDataRoutes::preferencesURL())
        KLOG_DEBUG(Database, u"Preferences fetch URL: "_s + url->toString());
    QCoro::Task<BackendPreferencesResponse> reading =
        awaitRead(UserDataRoutes::fetchPreferences(accountPolicy(m_tokens)),
                  failureLines(u"preferences fetch"_s, u"Failed to fetch preferences: "_s),
                  u"Failed to decode preferences response: "_s);
    const BackendPreferencesResponse reply = co_await std::move(reading);
    // The empty text stands for a failed reply and is distinct from "{}", which means no
    // preferences.
    if (!reply.success()) {
        KLOG_DEBUG(Database, u"Backend returned success=false for preferences fetch, returning empty"_s);
        co_return QString();
    }
    // A reply without a preferences object gives "{}".
    const QString text = QString::fromUtf8(PerUserRoute::compactJson(reply.preferences().value_or(QJsonObject())));
    KLOG_DEBUG(Database, u"Successfully fetched preferences from backend (length: %1)"_s.arg(text.size()));
    co_return text;
}

QCoro::Task<> AccountDataService::updateMemory(QString memoryId, QString content)
{
    const QByteArray body = PerUserRoute::compactJson(QJsonObject{{u"content"_s, content}});
    // errorBody is empty here, so a refused memory update logs only its status line.
    WriteLog log{failureLines(u"memory update"_s, u"Memory update error: "_s, u"Invalid response for memory update"_s),
                 [](int status) { KLOG_DEBUG(Database, u"Memory update response: "_s + QString::number(status)); },
                 QString()};
    QCoro::Task<> writing =
        sendWrite(UserDataRoutes::updateMemory(memoryId, body, accountPolicy(m_tokens)), std::move(log));
    co_await std::move(writing);
}

QCoro::Task<> AccountDataService::deleteMemory(QString memoryId)
{
    WriteLog log{failureLines(u"memory deletion"_s, u"Failed to delete memory: "_s,
                              u"Invalid response for memory deletion"_s),
                 statusWithFlag(u"Memory deletion - Status: "_s), QString()};
    QCoro::Task<> writing = sendWrite(UserDataRoutes::deleteMemory(memoryId, accountPolicy(m_tokens)), std::move(log));
    co_await std::move(writing);
}

QCoro::Task<> AccountDataService::updatePreferences(QString content)
{
    QByteArray body;
    std::optional<BackendError> unwritable;
    try {
        // Parsing and building the body can both throw DecodingError; either one becomes
        // EncodingFailed before any URL is built or any request is sent.
        body = PerUserRoute::compactJson(PreferencesPayload::requestBody(PreferencesPayload::parse(content)));
    } catch (const DecodingError &error) {
        KLOG_ERROR(Database, u"Failed to serialize preferences data: "_s + error.description());
        unwritable = BackendError::encodingFailed(error.description());
    }
    if (unwritable)
        throw *unwritable;
    // The URL is logged only when it can be built, and only after the body has been encoded.
    if (const std::optional<QUrl> url = UserDataRoutes::preferencesURL())
        KLOG_DEBUG(Database, u"Attempting preferences update URL: "_s + url->toString());
    WriteLog log{failureLines(u"preferences update"_s, u"Failed to update preferences: "_s,
                              u"Invalid response for preferences update"_s),
                 statusWithFlag(u"Preferences update - Status: "_s), u"Preferences update error response: "_s};
    QCoro::Task<> writing = sendWrite(UserDataRoutes::updatePreferences(body, accountPolicy(m_tokens)), std::move(log));
    co_await std::move(writing);
}

QCoro::Task<> AccountDataService::submitFeedback(QString feedback)
{
    // Subject and priority are fixed; only the message comes from the caller.
    const QByteArray body = PerUserRoute::compactJson(QJsonObject{
        {u"subject"_s, u"User Feedback"_s}, {u"message"_s, feedback}, {u"priority"_s, u"normal"_s}});
    KLOG_DEBUG(Database, u"Submitting feedback to backend"_s);
    WriteLog log{failureLines(u"feedback submission"_s, u"Network error during feedback submission: "_s,
                              u"Invalid response for feedback submission"_s),
                 [](int status) {
                     // On a refused reply this branch logs the status as an error, and sendWrite
                     // then adds the reply's text under its own prefix.
                     if (status >= 200 && status <= 299)
                         KLOG_INFO(Database, u"Feedback submitted successfully"_s);
                     else
                         KLOG_ERROR(Database, u"Failed to submit feedback. Status code: "_s + QString::number(status));
                 },
                 u"Feedback submission error response: "_s};
    QCoro::Task<> writing = sendWrite(UserDataRoutes::submitFeedback(body, accountPolicy(m_tokens)), std::move(log));
    co_await std::move(writing);
}

