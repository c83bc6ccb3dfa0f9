/*
 * Sends one activity record to the backend and turns the outcome into an ActivityResponse or a
 * thrown error. The coroutine form builds the JSON body and sends it through resultOf, so a
 * failure arrives as a value. It maps URL and sign-in failures to DomainError, rethrows any other
 * failure as it is, and passes a reply to handleActivityResponse. The completion form wraps the
 * coroutine with deliver.
 */
#include "API/Database/ActivityRoutes.h"

#include "API/Backend/ResultOf.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

DomainError activityError(int code, const QString &text)
{
    // Every error made here has the domain ActivityRoutes::errorDomain and the given code as its
    // HTTP-like code.
    return DomainError(QString::fromLatin1(ActivityRoutes::errorDomain), code, text);
}

} // namespace

QCoro::Task<ActivityResponse> ActivityRoutes::logActivity(QString activityType, std::optional<QString> description,
                                                          std::optional<QJsonObject> metadata)
{
    QJsonObject body{{u"activity_type"_s, activityType}};
    if (description)
        body.insert(u"description"_s, *description);
    if (metadata)
        body.insert(u"metadata"_s, *metadata);

    // Takes its token from the shared SupabaseService rather than from an injected provider.
    const RequestPolicy policy = accountPolicy(&SupabaseService::shared());
    QCoro::Task<BackendResult<HttpResponse>> sending =
        resultOf(sendTo("POST", accountURL(u"/activity"_s), QJsonDocument(body).toJson(QJsonDocument::Compact), policy));
    const BackendResult<HttpResponse> sent = co_await std::move(sending);
    // Only two backend kinds are translated; every other failure, such as a network error, reaches
    // the rethrow below.
    if (const BackendError *error = sent.errorAs<BackendError>()) {
        if (error->kind() == BackendError::Kind::InvalidURL)
            throw activityError(400, u"Invalid URL"_s);
        if (error->kind() == BackendError::Kind::NotSignedIn) {
            KLOG_ERROR(API, u"No auth token available for activity request"_s);
            throw activityError(401, u"Authentication failed"_s);
        }
    }
    if (!sent.isSuccess()) {
        KLOG_ERROR(API, u"Activity API network error: "_s + sent.errorDescription());
        // Rethrows the captured exception object, so the caller sees its original type.
        std::rethrow_exception(sent.error());
    }
    co_return handleActivityResponse(sent.value());
}

void ActivityRoutes::logActivity(const QString &activityType, const std::optional<QString> &description,
                                 const std::optional<QJsonObject> &metadata,
                                 BackendCompletion<ActivityResponse> completion)
{
    // The route is called from pool threads; its completion runs on the main thread.
    deliver<ActivityResponse>(logActivity(activityType, description, metadata), std::move(completion),
                              CompletionThread::Main);
}

ActivityResponse ActivityRoutes::handleActivityResponse(const HttpResponse &response)
{
    // A reply that is not HTTP at all is reported as 400 "Invalid response".
    if (!response.isHttp()) {
        KLOG_ERROR(API, u"Invalid HTTP response for activity API"_s);
        throw activityError(400, u"Invalid response"_s);
    }
    KLOG_DEBUG(API, u"Activity API response status: "_s + QString::number(response.statusCode));
    // Example: a 503 throws DomainError with code 503 and text "HTTP 503".
    if (!response.isSuccess()) {
        KLOG_ERROR(API, u"Activity API HTTP error: "_s + QString::number(response.statusCode));
        throw activityError(response.statusCode, u"HTTP "_s + QString::number(response.statusCode));
    }
    try {
        ActivityResponse decoded = JsonDocumentReader::decode<ActivityResponse>(response.body);
        KLOG_DEBUG(API, u"Successfully decoded activity response"_s);
        return decoded;
    } catch (const DecodingError &error) {
        KLOG_ERROR(API, u"Failed to decode activity response: "_s + error.description());
        // The DecodingError propagates unchanged after logging.
        throw;
    }
}
