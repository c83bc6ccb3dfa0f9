#pragma once

#include "API/Backend/BackendRoutes.h"
#include "KestrinShared/API/QueryItem.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The signed-in user's profile and account routes. Each sends one request
// and hands the reply back as it came: the account service and onboarding
// judge it. They throw BackendError (invalidURL, notSignedIn) and
// TransportError when no reply came.
class UserRoutes : public BackendRoutes
{
public:
    UserRoutes() = delete;

    // The profile reads may be slow on a cold backend; writes answer quickly.
    static constexpr int profileReadTimeoutMs = 30'000;
    static constexpr int accountWriteTimeoutMs = 10'000;
    static constexpr int usernameCheckTimeoutMs = 60'000;

    // The backend URL for `path`: BACKEND_BASE_URL (read on every call; the
    // local development server when empty) with its path replaced by `path`
    // (already encoded) and its query by `queryItems`. Nothing when the base
    // is no URL (logged).
    static std::optional<QUrl> accountURL(const QString &path, const QList<QueryItem> &queryItems = {});

    // One attempt with `timeoutMs` for request and transfer, the token of
    // `tokens` required, the reply handed back as it is.
    static RequestPolicy accountPolicy(AccessTokenProvider *tokens, int timeoutMs = accountWriteTimeoutMs);

    // GET "/users/profile".
    static QCoro::Task<HttpResponse> readProfile(RequestPolicy policy);
    // PATCH "/users/profile" with the fields given.
    static QCoro::Task<HttpResponse> updateProfile(QJsonObject fields, RequestPolicy policy);
    // PATCH "/users/permissions".
    static QCoro::Task<HttpResponse> updatePermissions(QJsonObject updates, RequestPolicy policy);
    // POST "/users/initialize", without a body.
    static QCoro::Task<HttpResponse> initialize(RequestPolicy policy);
    // GET "/users/username/availability?username=<name>".
    static QCoro::Task<HttpResponse> checkUsernameAvailability(QString username, RequestPolicy policy);

protected:
    // Sends `body` to `url` (throws BackendError::invalidURL when there is none).
    static QCoro::Task<HttpResponse> sendTo(QByteArray method, std::optional<QUrl> url,
                                            std::optional<QByteArray> body, RequestPolicy policy);
};
