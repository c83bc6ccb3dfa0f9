#include "API/Database/ActivityRoutes.h"

#include "API/Backend/NetworkConfiguration.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/SupabaseService.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Errors/DomainError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "Platform/Network/TransportError.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRequestTimeoutMs = 60'000;

DomainError activityError(int code, const QString &text)
{
    return DomainError(QString::fromLatin1(ActivityRoutes::errorDomain), code, text);
}

} // namespace

QCoro::Task<ActivityResponse> ActivityRoutes::logActivity(QString activityType, std::optional<QString> description,
                                                          std::optional<QJsonObject> metadata)
{
    const std::optional<QUrl> url = SupabaseService::createBackendUrl(u"/activity"_s);
    if (!url)
        throw activityError(400, u"Invalid URL"_s);
    std::optional<HttpRequest> request = co_await createBackendRequest(*url, "POST", Headers());
    if (!request)
        throw activityError(401, u"Authentication failed"_s);

    QJsonObject body{{u"activity_type"_s, activityType}};
    if (description)
        body.insert(u"description"_s, *description);
    if (metadata)
        body.insert(u"metadata"_s, *metadata);
    request->body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    HttpResponse response;
    try {
        response = co_await NetworkConfiguration::shared().data(std::move(*request));
    } catch (const TransportError &error) {
        KLOG_ERROR(API, u"Activity API network error: "_s + error.description());
        throw;
    }
    co_return handleActivityResponse(response);
}

void ActivityRoutes::logActivity(const QString &activityType, const std::optional<QString> &description,
                                 const std::optional<QJsonObject> &metadata,
                                 BackendCompletion<ActivityResponse> completion)
{
    deliver(logActivity(activityType, description, metadata), std::move(completion));
}

QCoro::Task<> ActivityRoutes::deliver(QCoro::Task<ActivityResponse> task,
                                      BackendCompletion<ActivityResponse> completion)
{
    std::optional<BackendResult<ActivityResponse>> result;
    try {
        result.emplace(BackendResult<ActivityResponse>::success(co_await task));
    } catch (...) {
        result.emplace(BackendResult<ActivityResponse>::failure(std::current_exception()));
    }
    PerUserRoute::onMainThread([completion = std::move(completion), outcome = std::move(*result)] {
        if (completion)
            completion(outcome);
    });
}

QCoro::Task<std::optional<HttpRequest>> ActivityRoutes::createBackendRequest(QUrl url, QByteArray method,
                                                                            Headers additionalHeaders)
{
    const std::optional<QString> token = co_await SupabaseService::shared().getAccessTokenAsync();
    if (!token) {
        KLOG_ERROR(API, u"No auth token available for activity request"_s);
        co_return std::nullopt;
    }
    HttpRequest request;
    request.url = url;
    request.timeoutMs = kRequestTimeoutMs;
    request.method = method;
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    request.setHeader("Content-Type", "application/json");
    for (const auto &[name, value] : std::as_const(additionalHeaders))
        request.setHeader(name, value);
    co_return request;
}

ActivityResponse ActivityRoutes::handleActivityResponse(const HttpResponse &response)
{
    if (!response.isHttp()) {
        KLOG_ERROR(API, u"Invalid HTTP response for activity API"_s);
        throw activityError(400, u"Invalid response"_s);
    }
    KLOG_DEBUG(API, u"Activity API response status: "_s + QString::number(response.statusCode));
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
        throw;
    }
}
