#pragma once

#include "API/Backend/DataTask.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

// Makes a short-lived session for each call that does not go through the
// backend request core, with the call's own time-out for the whole request.
class NetworkConfiguration
{
public:
    static NetworkConfiguration &shared();

    // Request and resource time-outs both `timeoutSeconds` (10 s when not given).
    UrlSession createURLSession(std::optional<double> timeoutSeconds = std::nullopt) const;
    HttpRequest createRequest(const QUrl &url, std::optional<double> timeoutSeconds = std::nullopt) const;

    // A suspended task for `request` with its time-out set to the call's; the caller resumes it.
    DataTask dataTask(HttpRequest request, std::optional<double> timeoutSeconds, DataTask::Completion completion) const;

    // Sends `request` with the call's time-out; throws TransportError when no reply arrives.
    QCoro::Task<HttpResponse> data(HttpRequest request, std::optional<double> timeoutSeconds = std::nullopt) const;

private:
    NetworkConfiguration() = default;

    int timeoutMs(std::optional<double> timeoutSeconds) const;

    const double m_apiRequestTimeout = 10.0;
    const double m_fileTransferTimeout = 30.0;
};
