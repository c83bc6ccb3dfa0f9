#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/InitializeReply.h"
#include "API/Backend/ProfileReply.h"
#include "KestrinShared/API/QueryItem.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The signed-in user's profile and account routes. Each sends one request on
// the URL builder's Replaced mode and judges the reply here, once: a write
// succeeds with a status of 200 to 299, a read decodes its body. Every failure
// is a BackendError: NotSignedIn (no token; nothing sent), InvalidURL,
// NetworkError (no reply; the transport's error is its cause),
// InvalidResponse (a write answered by no HTTP server), HttpError (refused;
// the status and the body's text) or DecodingFailed (the status and the
// decoder's error). The core itself logs nothing for these routes: each
// caller words its own lines.
class UserRoutes : public BackendRoutes
{
public:
    UserRoutes() = delete;

    // The account service's profile reads may be slow on a cold backend;
    // writes answer quickly.
    static constexpr int profileReadTimeoutMs = 30'000;
    // The onboarding step reads the profile on its own, with the request's
    // usual 60 s.
    static constexpr int profileStepReadTimeoutMs = 60'000;
    static constexpr int accountWriteTimeoutMs = 10'000;
    static constexpr int usernameCheckTimeoutMs = 60'000;

    // One attempt with `timeoutMs` for request and transfer, the token of
    // `tokens` required.
    static RequestPolicy accountPolicy(AccessTokenProvider *tokens, int timeoutMs = accountWriteTimeoutMs);

    // Which statuses of the profile read count as an answer.
    enum class ProfileStatus {
        // Any: the reply's own flag decides (the account service's reads).
        Any,
        // 200 alone; any other is refused, 0 for a reply from no HTTP server
        // (the onboarding step's own read).
        Only200,
    };

    // GET "/users/profile": the reply decoded.
    static QCoro::Task<ProfileReply> readProfile(RequestPolicy policy, ProfileStatus answers = ProfileStatus::Any);
    // PATCH "/users/profile" with the fields given; the status it was taken with.
    static QCoro::Task<int> updateProfile(QJsonObject fields, RequestPolicy policy);
    // PATCH "/users/permissions"; the status it was taken with.
    static QCoro::Task<int> updatePermissions(QJsonObject updates, RequestPolicy policy);
    // POST "/users/initialize", without a body.
    static QCoro::Task<InitializeReply> initialize(RequestPolicy policy);
    // GET "/users/username/availability?username=<name>": whether the name is
    // free; false when the backend answers 400 (the name is not usable). Any
    // status but 200 and 400 is refused; so is an answer from no HTTP server.
    static QCoro::Task<bool> checkUsernameAvailability(QString username, RequestPolicy policy);

protected:
    // The builder's Replaced mode on baseURL.
    static std::optional<QUrl> accountURL(const QString &path, const QList<QueryItem> &queryItems = {});

    // Sends `body` to `url` and hands back the reply of any status (throws
    // BackendError::invalidURL when there is no URL, TransportError when no
    // reply came).
    static QCoro::Task<HttpResponse> sendTo(QByteArray method, std::optional<QUrl> url,
                                            std::optional<QByteArray> body, RequestPolicy policy);
    // `sendTo` with a missing reply as BackendError::networkError.
    static QCoro::Task<HttpResponse> exchange(QByteArray method, std::optional<QUrl> url,
                                              std::optional<QByteArray> body, RequestPolicy policy);
    // The status of a reply from 200 to 299; throws BackendError::refused for
    // any other, invalidResponse for one from no HTTP server.
    static int accepted(const HttpResponse &response);
    // The body decoded as T; throws BackendError::undecodable.
    template<typename T>
    static T decoded(const HttpResponse &response)
    {
        try {
            return JsonDocumentReader::decode<T>(response.body);
        } catch (const DecodingError &error) {
            throw BackendError::undecodable(error, response.statusCode, refusalText(response));
        }
    }
    // The text of a reply outside 200 to 299, for the error that carries it.
    static std::optional<QString> refusalText(const HttpResponse &response);
};
