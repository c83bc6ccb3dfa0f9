#include "API/Backend/CommandResultRoutes.h"

#include "API/Backend/UserRoutes.h"

using namespace Qt::StringLiterals;

QCoro::Task<> CommandResultRoutes::postCommandResult(QByteArray body, RequestPolicy policy, QString baseURL)
{
    const std::optional<QUrl> url = urlOn(baseURL, u"/run-command-result"_s);
    if (!url)
        throw BackendError::invalidURL();
    // Every reply comes back here to be judged.
    QCoro::Task<HttpResponse> sending = send("POST", *url, std::move(body), policy.replyAsIs());
    std::optional<BackendError> failure;
    HttpResponse response;
    try {
        response = co_await std::move(sending);
    } catch (const TransportError &error) {
        failure.emplace(BackendError::networkError(error));
    }
    if (failure)
        throw *failure;
    if (!response.isHttp())
        throw BackendError::invalidResponse();
    if (response.statusCode != 200)
        throw BackendError::refused(response.statusCode, UserRoutes::bodyText(response.body));
}

RequestPolicy CommandResultRoutes::reportPolicy(AccessTokenProvider *tokens)
{
    RequestPolicy policy = RequestPolicy::oneAttempt().withTimeout(10'000);
    policy.tokenProvider = tokens;
    return policy;
}
