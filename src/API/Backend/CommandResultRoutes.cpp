/*
 * Posts a finished command's result to the backend and judges only the status. It also builds the
 * single-attempt policy these reports use.
 */
#include "API/Backend/CommandResultRoutes.h"


using namespace Qt::StringLiterals;

QCoro::Task<> CommandResultRoutes::postCommandResult(QByteArray body, RequestPolicy policy, QString baseURL)
{
    const std::optional<QUrl> url = urlOn(baseURL, u"/run-command-result"_s);
    // A base URL that yields no URL fails here, before anything is sent.
    if (!url)
        throw BackendError::invalidURL();
    // Every reply comes back here to be judged.
    QCoro::Task<HttpResponse> sending = send("POST", *url, std::move(body), policy.replyAsIs());
    QCoro::Task<HttpResponse> replying = replyOf(std::move(sending));
    const HttpResponse response = co_await std::move(replying);
    acceptOnly(response, 200);
}

RequestPolicy CommandResultRoutes::reportPolicy(AccessTokenProvider *tokens)
{
    // withTimeout is given milliseconds: 10'000 is the 10 s the header states.
    RequestPolicy policy = RequestPolicy::oneAttempt().withTimeout(10'000);
    policy.tokenProvider = tokens;
    return policy;
}
