/*
 * Hands out one shared configuration that turns an optional time-out in seconds into milliseconds,
 * 10 s when none is given. Each session, request and task it makes gets that same value.
 */
#include "API/Backend/NetworkConfiguration.h"

#include <cmath>

NetworkConfiguration &NetworkConfiguration::shared()
{
    static NetworkConfiguration instance;
    return instance;
}

int NetworkConfiguration::timeoutMs(std::optional<double> timeoutSeconds) const
{
    // The value is rounded and kept at 1 ms or more: 2.5 s gives 2500, and 0.0004 s rounds to 0,
    // which becomes 1.
    return std::max(1, int(std::lround(timeoutSeconds.value_or(m_apiRequestTimeout) * 1000.0)));
}

UrlSession NetworkConfiguration::createURLSession(std::optional<double> timeoutSeconds) const
{
    const int ms = timeoutMs(timeoutSeconds);
    return UrlSession(UrlSession::Configuration{ms, ms});
}

HttpRequest NetworkConfiguration::createRequest(const QUrl &url, std::optional<double> timeoutSeconds) const
{
    HttpRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs(timeoutSeconds);
    return request;
}

DataTask NetworkConfiguration::dataTask(HttpRequest request, std::optional<double> timeoutSeconds,
                                        DataTask::Completion completion) const
{
    // Whatever time-out the caller set on the request is replaced by the call's own.
    request.timeoutMs = timeoutMs(timeoutSeconds);
    return DataTask(createURLSession(timeoutSeconds), std::move(request), std::move(completion));
}

QCoro::Task<HttpResponse> NetworkConfiguration::data(HttpRequest request, std::optional<double> timeoutSeconds) const
{
    request.timeoutMs = timeoutMs(timeoutSeconds);
    const UrlSession session = createURLSession(timeoutSeconds);
    // The session is a local of the coroutine frame, so it lives until the reply arrives.
    co_return co_await session.send(std::move(request));
}
