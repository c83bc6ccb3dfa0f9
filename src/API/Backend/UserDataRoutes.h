#pragma once

#include "API/Backend/BackendMemoryResponse.h"
#include "API/Backend/BackendPreferencesResponse.h"
#include "API/Backend/UserRoutes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The signed-in user's memories, preferences and feedback, judged as
// UserRoutes judges: the reads decode their body whatever the status (the
// reply's own "success" flag decides), the writes succeed with a status of
// 200 to 299 and never read the body otherwise. The bodies arrive encoded. A
// memory id goes into the path as one segment; an id that would address
// another route fails as BackendError::invalidURL.
class UserDataRoutes : public UserRoutes
{
public:
    UserDataRoutes() = delete;

    // GET "/users/memories".
    static QCoro::Task<BackendMemoryResponse> fetchMemories(RequestPolicy policy);
    // PATCH "/users/memories/<id>"; the status it was taken with.
    static QCoro::Task<int> updateMemory(QString memoryId, QByteArray body, RequestPolicy policy);
    // DELETE "/users/memories/<id>"; the status it was taken with.
    static QCoro::Task<int> deleteMemory(QString memoryId, RequestPolicy policy);
    // GET "/users/preferences".
    static QCoro::Task<BackendPreferencesResponse> fetchPreferences(RequestPolicy policy);
    // PUT "/users/preferences"; the status it was taken with.
    static QCoro::Task<int> updatePreferences(QByteArray body, RequestPolicy policy);
    // POST "/feedback"; the status it was taken with.
    static QCoro::Task<int> submitFeedback(QByteArray body, RequestPolicy policy);

    // The URLs, for the routes' own log lines; nothing for an unusable id or base.
    static std::optional<QUrl> memoryURL(const QString &memoryId);
    static std::optional<QUrl> preferencesURL();

private:
    template<typename T>
    static QCoro::Task<T> read(std::optional<QUrl> url, RequestPolicy policy)
    {
        QCoro::Task<HttpResponse> sending = exchange("GET", std::move(url), std::nullopt, std::move(policy));
        const HttpResponse response = co_await std::move(sending);
        co_return decoded<T>(response);
    }
    static QCoro::Task<int> write(QByteArray method, std::optional<QUrl> url, std::optional<QByteArray> body,
                                  RequestPolicy policy);
};
