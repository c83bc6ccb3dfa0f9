#include "API/Backend/MeetingRoutes.h"

using namespace Qt::StringLiterals;

namespace {

// Sent once on the process's default session, as the meeting clients always were.
RequestPolicy meetingPolicy()
{
    return RequestPolicy::oneAttempt().onDefaultSession().replyAsIs();
}

} // namespace

QCoro::Task<HttpResponse> MeetingRoutes::processTranscript(QJsonObject body)
{
    return post(u"/proactive/process-transcript"_s, std::move(body), meetingPolicy());
}

QCoro::Task<HttpResponse> MeetingRoutes::askInMeeting(QJsonObject body)
{
    return post(u"/meeting/in-meeting-qa"_s, std::move(body), meetingPolicy().signedIn());
}

QCoro::Task<HttpResponse> MeetingRoutes::summarizeInMeeting(QJsonObject body)
{
    return post(u"/meeting/in-meeting-summary"_s, std::move(body), meetingPolicy().signedIn());
}

QCoro::Task<HttpResponse> MeetingRoutes::generateSummary(QJsonObject body)
{
    return post(u"/meeting/generate-summary"_s, std::move(body), meetingPolicy().signedIn());
}

QCoro::Task<HttpResponse> MeetingRoutes::post(QString path, QJsonObject body, RequestPolicy policy)
{
    const std::optional<QUrl> url = createURL(path);
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send("POST", *url, serialise(body), std::move(policy));
    co_return co_await std::move(sending);
}
