#pragma once

#include "API/Backend/BackendResult.h"
#include "API/Database/ActivityResponse.h"
#include "API/Backend/UserRoutes.h"
#include "Platform/Network/HttpResponse.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The backend's activity log: files one record per call with POST
// "/activity" through the request core, sent once with the API time-out of
// 10 s and the account service's token. Never instantiated.
class ActivityRoutes : public UserRoutes
{
public:
    ActivityRoutes() = delete;

    // The domain of the errors these routes make themselves; each carries its
    // text as the description and an HTTP-like code.
    static constexpr auto errorDomain = "ActivityRoutes";

    // Sends "activity_type" and, when given, "description" and "metadata".
    // Throws DomainError "ActivityRoutes": "Invalid URL" (400), "Authentication
    // failed" (401), "Invalid response" (400), "HTTP <status>" (the status);
    // TransportError when no reply came; DecodingError for an unreadable reply.
    static QCoro::Task<ActivityResponse> logActivity(QString activityType, std::optional<QString> description,
                                                     std::optional<QJsonObject> metadata);

    // The same with a completion, called exactly once from the main thread's
    // event loop, never inside this call.
    static void logActivity(const QString &activityType, const std::optional<QString> &description,
                            const std::optional<QJsonObject> &metadata,
                            BackendCompletion<ActivityResponse> completion);

private:
    // Judges the reply: the decoded record of a 2xx reply, else throws.
    static ActivityResponse handleActivityResponse(const HttpResponse &response);
};
