// The memories, preferences and feedback routes of the account service.
// Reads judge only the reply's own "success" flag; writes judge only the
// HTTP status and never read the reply body.

#include "API/Database/SupabaseService.h"

#include "API/Backend/UserDataRoutes.h"
#include "API/Database/BackendMemoryResponse.h"
#include "API/Database/BackendPreferencesResponse.h"
#include "API/Database/MemoryItem.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/PreferencesPayload.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Json/JsonDocumentReader.h"

using namespace Qt::StringLiterals;

namespace {

// What every route of this file says when no request could be sent.
// `subject` names what the route does ("memory fetch").
PerUserRoute::FailureLines failureLines(const QString &subject, const QString &transportPrefix)
{
    return {Logger::Category::Database, u"No auth token available for "_s + subject,
            u"Failed to create URL for "_s + subject, transportPrefix, QString()};
}

RequestPolicy accountPolicy(SupabaseService &service)
{
    return UserDataRoutes::accountPolicy(&service);
}

// How a writing route reports its reply.
struct WriteLog
{
    QString subject;                   // what the route does, for the token and URL lines
    QString transportFailure;          // followed by the error's description
    QString invalidResponse;           // the reply is not HTTP
    std::function<void(int status)> status; // the route's status line(s)
    QString errorBody;                 // prefix of a failed reply's text; empty: not logged
};

QCoro::Task<bool> sendWrite(QCoro::Task<HttpResponse> sending, WriteLog log)
{
    PerUserRoute::FailureLines lines = failureLines(log.subject, log.transportFailure);
    lines.invalidResponse = log.invalidResponse;
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(std::move(sending), lines);
    const std::optional<HttpResponse> sent = co_await std::move(awaiting);
    if (!sent)
        co_return false;
    const HttpResponse &response = *sent;
    log.status(response.statusCode);
    if (!response.isSuccess() && !log.errorBody.isEmpty()) {
        if (const std::optional<QString> text = PerUserRoute::utf8Text(response.body))
            KLOG_ERROR(Database, log.errorBody + *text);
    }
    co_return response.isSuccess();
}

std::function<void(int)> statusWithFlag(const QString &prefix)
{
    return [prefix](int status) {
        KLOG_DEBUG(Database, prefix + QString::number(status) + u", Success: "_s
                                 + PerUserRoute::flag(status >= 200 && status <= 299));
    };
}

QCoro::Task<std::optional<QList<MemoryItem>>> fetchMemoriesWork(SupabaseService &service)
{
    QCoro::Task<HttpResponse> sending = UserDataRoutes::fetchMemories(accountPolicy(service));
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(
        std::move(sending), failureLines(u"memory fetch"_s, u"Failed to fetch memories: "_s));
    const std::optional<HttpResponse> sent = co_await std::move(awaiting);
    if (!sent)
        co_return std::nullopt;
    const HttpResponse &response = *sent;

    std::optional<BackendMemoryResponse> reply;
    try {
        reply = JsonDocumentReader::decode<BackendMemoryResponse>(response.body);
    } catch (const DecodingError &error) {
        KLOG_ERROR(Database, u"Failed to decode memories response: "_s + error.description());
        co_return std::nullopt;
    }
    if (!reply->success()) {
        KLOG_ERROR(Database, u"Backend API returned success=false for memory fetch"_s);
        co_return std::nullopt;
    }
    QList<MemoryItem> memories;
    memories.reserve(reply->memories().size());
    for (const BackendMemory &memory : reply->memories())
        memories.append(MemoryItem(memory.memoryId(), memory.content()));
    KLOG_DEBUG(Database, u"Successfully fetched %1 memories from backend"_s.arg(memories.size()));
    co_return memories;
}

QCoro::Task<QString> fetchPreferencesWork(SupabaseService &service)
{
    if (const std::optional<QUrl> url = UserDataRoutes::preferencesURL())
        KLOG_DEBUG(Database, u"Preferences fetch URL: "_s + url->toString());
    QCoro::Task<HttpResponse> sending = UserDataRoutes::fetchPreferences(accountPolicy(service));
    QCoro::Task<std::optional<HttpResponse>> awaiting = PerUserRoute::replyOf(
        std::move(sending), failureLines(u"preferences fetch"_s, u"Failed to fetch preferences: "_s));
    const std::optional<HttpResponse> sent = co_await std::move(awaiting);
    if (!sent)
        co_return QString();
    const HttpResponse &response = *sent;

    std::optional<BackendPreferencesResponse> reply;
    try {
        reply = JsonDocumentReader::decode<BackendPreferencesResponse>(response.body);
    } catch (const DecodingError &error) {
        KLOG_ERROR(Database, u"Failed to decode preferences response: "_s + error.description());
        co_return QString();
    }
    if (!reply->success()) {
        KLOG_DEBUG(Database, u"Backend returned success=false for preferences fetch, returning empty"_s);
        co_return QString();
    }
    const QString text = QString::fromUtf8(PerUserRoute::compactJson(reply->preferences().value_or(QJsonObject())));
    KLOG_DEBUG(Database, u"Successfully fetched preferences from backend (length: %1)"_s.arg(text.size()));
    co_return text;
}

QCoro::Task<bool> updateMemoryWork(SupabaseService &service, QString memoryId, QString content)
{
    const QByteArray body = PerUserRoute::compactJson(QJsonObject{{u"content"_s, content}});
    WriteLog log{u"memory update"_s, u"Memory update error: "_s, u"Invalid response for memory update"_s,
                 [](int status) { KLOG_DEBUG(Database, u"Memory update response: "_s + QString::number(status)); },
                 QString()};
    QCoro::Task<bool> writing =
        sendWrite(UserDataRoutes::updateMemory(memoryId, body, accountPolicy(service)), std::move(log));
    co_return co_await std::move(writing);
}

QCoro::Task<bool> deleteMemoryWork(SupabaseService &service, QString memoryId)
{
    WriteLog log{u"memory deletion"_s, u"Failed to delete memory: "_s, u"Invalid response for memory deletion"_s,
                 statusWithFlag(u"Memory deletion - Status: "_s), QString()};
    QCoro::Task<bool> writing = sendWrite(UserDataRoutes::deleteMemory(memoryId, accountPolicy(service)), std::move(log));
    co_return co_await std::move(writing);
}

QCoro::Task<bool> updatePreferencesWork(SupabaseService &service, QString content)
{
    QByteArray body;
    try {
        body = PerUserRoute::compactJson(PreferencesPayload::requestBody(PreferencesPayload::parse(content)));
    } catch (const DecodingError &error) {
        KLOG_ERROR(Database, u"Failed to serialize preferences data: "_s + error.description());
        co_return false;
    }
    if (const std::optional<QUrl> url = UserDataRoutes::preferencesURL())
        KLOG_DEBUG(Database, u"Attempting preferences update URL: "_s + url->toString());
    WriteLog log{u"preferences update"_s, u"Failed to update preferences: "_s,
                 u"Invalid response for preferences update"_s, statusWithFlag(u"Preferences update - Status: "_s),
                 u"Preferences update error response: "_s};
    QCoro::Task<bool> writing =
        sendWrite(UserDataRoutes::updatePreferences(body, accountPolicy(service)), std::move(log));
    co_return co_await std::move(writing);
}

QCoro::Task<bool> submitFeedbackWork(SupabaseService &service, QString feedback)
{
    const QByteArray body = PerUserRoute::compactJson(QJsonObject{
        {u"subject"_s, u"User Feedback"_s}, {u"message"_s, feedback}, {u"priority"_s, u"normal"_s}});
    KLOG_DEBUG(Database, u"Submitting feedback to backend"_s);
    WriteLog log{u"feedback submission"_s, u"Network error during feedback submission: "_s,
                 u"Invalid response for feedback submission"_s,
                 [](int status) {
                     if (status >= 200 && status <= 299)
                         KLOG_INFO(Database, u"Feedback submitted successfully"_s);
                     else
                         KLOG_ERROR(Database, u"Failed to submit feedback. Status code: "_s + QString::number(status));
                 },
                 u"Feedback submission error response: "_s};
    QCoro::Task<bool> writing = sendWrite(UserDataRoutes::submitFeedback(body, accountPolicy(service)), std::move(log));
    co_return co_await std::move(writing);
}

} // namespace

void SupabaseService::fetchMemories(MemoriesCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting memory fetch from backend API"_s);
    PerUserRoute::complete(fetchMemoriesWork(*this), std::optional<QList<MemoryItem>>(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updateMemory(const QString &memoryId, const QString &content, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Updating memory with memory_id: "_s + memoryId);
    PerUserRoute::complete(updateMemoryWork(*this, memoryId, content), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::deleteMemory(const QString &memoryId, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Deleting memory with memory_id: "_s + memoryId);
    PerUserRoute::complete(deleteMemoryWork(*this, memoryId), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::fetchPreferences(PreferencesCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting preferences fetch from backend API"_s);
    PerUserRoute::complete(fetchPreferencesWork(*this), QString(),
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::updatePreferences(const QString &content, BoolCompletion completion)
{
    KLOG_INFO(Database, u"Updating preferences in backend (length: %1 chars)"_s.arg(content.size()));
    PerUserRoute::complete(updatePreferencesWork(*this, content), false,
                           PerUserRoute::callback(std::move(completion)));
}

void SupabaseService::submitFeedback(const QString &feedback, BoolCompletion completion)
{
    KLOG_DEBUG(Database, u"Starting feedback submission"_s);
    PerUserRoute::complete(submitFeedbackWork(*this, feedback), false,
                           PerUserRoute::callback(std::move(completion)));
}
