#include "API/Backend/UserDataRoutes.h"

using namespace Qt::StringLiterals;

namespace {

const QString kMemoriesPath = u"/users/memories"_s;
const QString kPreferencesPath = u"/users/preferences"_s;

} // namespace

std::optional<QUrl> UserDataRoutes::memoryURL(const QString &memoryId)
{
    const std::optional<QString> segment = idSegment(memoryId);
    if (!segment)
        return std::nullopt;
    return accountURL(kMemoriesPath + u'/' + *segment);
}

std::optional<QUrl> UserDataRoutes::preferencesURL()
{
    return accountURL(kPreferencesPath);
}

QCoro::Task<HttpResponse> UserDataRoutes::fetchMemories(RequestPolicy policy)
{
    return sendTo("GET", accountURL(kMemoriesPath), std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserDataRoutes::updateMemory(QString memoryId, QByteArray body, RequestPolicy policy)
{
    return sendTo("PATCH", memoryURL(memoryId), std::move(body), std::move(policy));
}

QCoro::Task<HttpResponse> UserDataRoutes::deleteMemory(QString memoryId, RequestPolicy policy)
{
    return sendTo("DELETE", memoryURL(memoryId), std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserDataRoutes::fetchPreferences(RequestPolicy policy)
{
    return sendTo("GET", preferencesURL(), std::nullopt, std::move(policy));
}

QCoro::Task<HttpResponse> UserDataRoutes::updatePreferences(QByteArray body, RequestPolicy policy)
{
    return sendTo("PUT", preferencesURL(), std::move(body), std::move(policy));
}

QCoro::Task<HttpResponse> UserDataRoutes::submitFeedback(QByteArray body, RequestPolicy policy)
{
    return sendTo("POST", accountURL(u"/feedback"_s), std::move(body), std::move(policy));
}
