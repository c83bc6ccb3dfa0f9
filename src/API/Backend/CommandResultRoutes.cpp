#include "API/Backend/CommandResultRoutes.h"

using namespace Qt::StringLiterals;

QCoro::Task<HttpResponse> CommandResultRoutes::postCommandResult(QByteArray body, RequestPolicy policy,
                                                                 QString baseURL)
{
    const std::optional<QUrl> url = urlOn(baseURL, u"/run-command-result"_s);
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send("POST", *url, std::move(body), std::move(policy));
    co_return co_await std::move(sending);
}

RequestPolicy CommandResultRoutes::reportPolicy(AccessTokenProvider *tokens)
{
    RequestPolicy policy = RequestPolicy::oneAttempt().withTimeout(10'000).replyAsIs();
    policy.tokenProvider = tokens;
    return policy;
}
