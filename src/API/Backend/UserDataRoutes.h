#pragma once

#include "API/Backend/UserRoutes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

// The signed-in user's memories, preferences and feedback. Like UserRoutes,
// each sends one request and hands the reply back as it came; the bodies
// arrive encoded. A memory id goes into the path as one segment; an id that
// would address another route fails as BackendError::invalidURL.
class UserDataRoutes : public UserRoutes
{
public:
    UserDataRoutes() = delete;

    // GET "/users/memories".
    static QCoro::Task<HttpResponse> fetchMemories(RequestPolicy policy);
    // PATCH "/users/memories/<id>".
    static QCoro::Task<HttpResponse> updateMemory(QString memoryId, QByteArray body, RequestPolicy policy);
    // DELETE "/users/memories/<id>".
    static QCoro::Task<HttpResponse> deleteMemory(QString memoryId, RequestPolicy policy);
    // GET "/users/preferences".
    static QCoro::Task<HttpResponse> fetchPreferences(RequestPolicy policy);
    // PUT "/users/preferences".
    static QCoro::Task<HttpResponse> updatePreferences(QByteArray body, RequestPolicy policy);
    // POST "/feedback".
    static QCoro::Task<HttpResponse> submitFeedback(QByteArray body, RequestPolicy policy);

    // The URLs, for the routes' own log lines; nothing for an unusable id or base.
    static std::optional<QUrl> memoryURL(const QString &memoryId);
    static std::optional<QUrl> preferencesURL();
};
