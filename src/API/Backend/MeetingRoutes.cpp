#include "API/Backend/MeetingRoutes.h"

#include "API/Backend/MultipartFileBody.h"
#include "API/Backend/RecordingRoutes.h"
#include "Foundation/Files/RegularFileReader.h"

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

QCoro::Task<HttpResponse> MeetingRoutes::fetchCurrentContext()
{
    const std::optional<QUrl> url = createURL(u"/meeting/current-context"_s);
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send("GET", *url, std::nullopt, meetingPolicy());
    co_return co_await std::move(sending);
}

RequestPolicy MeetingRoutes::completedPolicy()
{
    return meetingPolicy().signedIn();
}

QCoro::Task<HttpResponse> MeetingRoutes::reportCompleted(QJsonObject body, RequestPolicy policy)
{
    return post(u"/meeting/completed"_s, std::move(body), std::move(policy));
}

RequestPolicy MeetingRoutes::diarizationPolicy()
{
    return RequestPolicy::oneAttempt().onDefaultSession(300'000).signedIn().replyAsIs();
}

std::shared_ptr<QIODevice> MeetingRoutes::diarizationBody(const MultipartFormBody &form, RegularFileReader file)
{
    const QByteArray head = form.filePartHead(u"audio_file"_s, u"chunk_0.m4a"_s, u"audio/x-m4a"_s);
    const MultipartFormBody closing(form.boundary());
    return std::make_shared<MultipartFileBody>(head, std::move(file), MultipartFormBody::partEnd() + closing.toByteArray());
}

QCoro::Task<HttpResponse> MeetingRoutes::uploadForDiarization(QString audioPath, RequestPolicy policy)
{
    const std::optional<QUrl> url = createURL(QString::fromLatin1(diarizationPath));
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<std::shared_ptr<RegularFileReader>> opening = RecordingRoutes::openRecording(audioPath);
    const std::shared_ptr<RegularFileReader> file = co_await std::move(opening);
    const MultipartFormBody form(makeUpperCaseUuid());
    policy.contentType = form.contentType();
    QCoro::Task<HttpResponse> sending = sendStreaming("POST", *url, diarizationBody(form, std::move(*file)), std::move(policy));
    co_return co_await std::move(sending);
}

QCoro::Task<HttpResponse> MeetingRoutes::post(QString path, QJsonObject body, RequestPolicy policy)
{
    const std::optional<QUrl> url = createURL(path);
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> sending = send("POST", *url, serialise(body), std::move(policy));
    co_return co_await std::move(sending);
}
