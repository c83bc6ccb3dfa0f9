/*
 * Builds the URLs of the user-data routes and runs each public call as a read or a write on
 * UserRoutes::exchange. Reads hand the reply to decoded<T>, which never checks the status. Writes
 * hand back accepted()'s status, so anything outside 200 to 299 throws. A URL that cannot be built
 * travels on as an empty optional, and the throw happens inside exchange, not here.
 */
#include "API/Backend/UserDataRoutes.h"

using namespace Qt::StringLiterals;

namespace {

const QString kMemoriesPath = u"/users/memories"_s;
const QString kPreferencesPath = u"/users/preferences"_s;

} // namespace

std::optional<QUrl> UserDataRoutes::memoryURL(const QString &memoryId)
{
    // An id that idSegment refuses gives no URL, and sendTo later turns that into
    // BackendError::invalidURL before sending.
    const std::optional<QString> segment = idSegment(memoryId);
    if (!segment)
        return std::nullopt;
    return accountURL(kMemoriesPath + u'/' + *segment);
}

std::optional<QUrl> UserDataRoutes::preferencesURL()
{
    return accountURL(kPreferencesPath);
}

QCoro::Task<BackendMemoryResponse> UserDataRoutes::fetchMemories(RequestPolicy policy)
{
    return read<BackendMemoryResponse>(accountURL(kMemoriesPath), std::move(policy));
}

QCoro::Task<int> UserDataRoutes::updateMemory(QString memoryId, QByteArray body, RequestPolicy policy)
{
    // The URL is built before anything is sent, so an unusable id never reaches the network.
    return write("PATCH", memoryURL(memoryId), std::move(body), std::move(policy));
}

QCoro::Task<int> UserDataRoutes::deleteMemory(QString memoryId, RequestPolicy policy)
{
    return write("DELETE", memoryURL(memoryId), std::nullopt, std::move(policy));
}

QCoro::Task<BackendPreferencesResponse> UserDataRoutes::fetchPreferences(RequestPolicy policy)
{
    return read<BackendPreferencesResponse>(preferencesURL(), std::move(policy));
}

QCoro::Task<int> UserDataRoutes::updatePreferences(QByteArray body, RequestPolicy policy)
{
    return write("PUT", preferencesURL(), std::move(body), std::move(policy));
}

QCoro::Task<int> UserDataRoutes::submitFeedback(QByteArray body, RequestPolicy policy)
{
    return write("POST", accountURL(u"/feedback"_s), std::move(body), std::move(policy));
}

QCoro::Task<int> UserDataRoutes::write(QByteArray method, std::optional<QUrl> url, std::optional<QByteArray> body,
                                       RequestPolicy policy)
{
    QCoro::Task<HttpResponse> sending = exchange(std::move(method), std::move(url), std::move(body), std::move(policy));
    // Any BackendError from exchange is rethrown at this await, so accepted only ever sees a reply
    // that actually came back.
    const HttpResponse response = co_await std::move(sending);
    co_return accepted(response);
}
