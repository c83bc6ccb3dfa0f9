/*
 * Sends each meeting request and judges its reply. The JSON routes go through post, which builds
 * the URL and serialises the body, and then through acceptedReply, which awaits the reply and lets
 * only status 200 through. The reply is then read as one text member, as a decoded type, or
 * leniently. The completion report and the diarization upload are judged instead by
 * RecordingRoutes::storeReplyOf. The upload streams the opened audio file inside a multipart form.
 */
#include "API/Backend/MeetingRoutes.h"

#include "API/Backend/MultipartFileBody.h"
#include "API/Backend/RecordingRoutes.h"
#include "Foundation/Files/RegularFileReader.h"
#include "KestrinShared/Errors/DecodingError.h"
#include "KestrinShared/Json/JsonDocumentReader.h"
#include "KestrinShared/Json/JsonReader.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Sent once on the process's default session, as the meeting clients always were.
RequestPolicy meetingPolicy()
{
    // This is the base for every route here except the token and diarization ones. Routes that
    // need the signed-in user add signedIn on top of it.
    return RequestPolicy::oneAttempt().onDefaultSession().replyAsIs();
}

// The text `member` of an accepted reply's object.
QString textMember(const HttpResponse &response, QLatin1StringView member)
{
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // A body that is not a JSON object, or whose member is missing or not a string, ends in the
    // same undecodable error. That error carries the status and the body text.
    const QJsonValue text = document.isObject() ? document.object().value(member) : QJsonValue();
    if (!text.isString())
        throw BackendError::undecodable(JsonReader::mismatch(QString(member), "String", text), response.statusCode,
                                        BackendRoutes::bodyText(response.body));
    return text.toString();
}

// An accepted reply's body read as T.
template<typename T>
T decoded(const HttpResponse &response)
{
    try {
        // A DecodingError is rewrapped as BackendError::undecodable with the status and the body
        // text; any other exception passes through unchanged.
        return T::fromJson(JsonDocumentReader::parse(response.body));
    } catch (const DecodingError &error) {
        throw BackendError::undecodable(error, response.statusCode, BackendRoutes::bodyText(response.body));
    }
}

} // namespace

QCoro::Task<ProactiveTranscriptReply> MeetingRoutes::processTranscript(QJsonObject body)
{
    QCoro::Task<HttpResponse> accepting =
        acceptedReply(post(u"/proactive/process-transcript"_s, std::move(body), meetingPolicy()));
    const HttpResponse response = co_await std::move(accepting);
    // Read leniently: a body that is no object made no task.
    co_return ProactiveTranscriptReply::fromJson(QJsonDocument::fromJson(response.body).object());
}

QCoro::Task<QString> MeetingRoutes::askInMeeting(QJsonObject body)
{
    QCoro::Task<HttpResponse> accepting =
        acceptedReply(post(u"/meeting/in-meeting-qa"_s, std::move(body), meetingPolicy().signedIn()));
    const HttpResponse response = co_await std::move(accepting);
    co_return textMember(response, "answer"_L1);
}

QCoro::Task<QString> MeetingRoutes::summarizeInMeeting(QJsonObject body)
{
    QCoro::Task<HttpResponse> accepting =
        acceptedReply(post(u"/meeting/in-meeting-summary"_s, std::move(body), meetingPolicy().signedIn()));
    const HttpResponse response = co_await std::move(accepting);
    co_return textMember(response, "summary"_L1);
}

QCoro::Task<MeetingSummaryReply> MeetingRoutes::generateSummary(QJsonObject body)
{
    QCoro::Task<HttpResponse> accepting =
        acceptedReply(post(u"/meeting/generate-summary"_s, std::move(body), meetingPolicy().signedIn()));
    const HttpResponse response = co_await std::move(accepting);
    MeetingSummaryReply reply = decoded<MeetingSummaryReply>(response);
    // Set after decoding, because fromJson sees only the parsed value and never the raw bytes.
    reply.bodyBytes = response.body.size();
    co_return reply;
}

QCoro::Task<MeetingContext> MeetingRoutes::fetchCurrentContext()
{
    const std::optional<QUrl> url = createURL(u"/meeting/current-context"_s);
    // invalidURL is thrown before anything is sent. The GET carries no body, hence std::nullopt.
    if (!url)
        throw BackendError::invalidURL();
    QCoro::Task<HttpResponse> accepting = acceptedReply(send("GET", *url, std::nullopt, meetingPolicy()));
    const HttpResponse response = co_await std::move(accepting);
    co_return decoded<MeetingContext>(response);
}

RequestPolicy MeetingRoutes::completedPolicy()
{
    return meetingPolicy().signedIn();
}

QCoro::Task<RecordingStoreReply<EmptyBackendResponse>> MeetingRoutes::reportCompleted(QJsonObject body,
                                                                                      RequestPolicy policy)
{
    // This skips acceptedReply: storeReplyOf judges the raw send itself, so statuses other than
    // 200 follow its rules and not acceptOnly's.
    QCoro::Task<RecordingStoreReply<EmptyBackendResponse>> judging = RecordingRoutes::storeReplyOf<EmptyBackendResponse>(
        post(u"/meeting/completed"_s, std::move(body), std::move(policy)));
    co_return co_await std::move(judging);
}

RequestPolicy MeetingRoutes::diarizationPolicy()
{
    // 300,000 ms, the 300 s the upload allows, with one attempt and the signed-in user like the
    // other meeting routes.
    return RequestPolicy::oneAttempt().onDefaultSession(300'000).signedIn().replyAsIs();
}

std::shared_ptr<QIODevice> MeetingRoutes::diarizationBody(const MultipartFormBody &form, RegularFileReader file)
{
    // Only the part head is built as bytes. The file streams between this head and the tail. The
    // tail ends the part and then adds the serialised empty form, which shares the same boundary.
    const QByteArray head = form.filePartHead(u"audio_file"_s, u"chunk_0.m4a"_s, u"audio/x-m4a"_s);
    const MultipartFormBody closing(form.boundary());
    return std::make_shared<MultipartFileBody>(head, std::move(file), MultipartFormBody::partEnd() + closing.toByteArray());
}

QCoro::Task<RecordingStoreReply<DiarizedTranscriptResponse>> MeetingRoutes::uploadForDiarization(QString audioPath,
                                                                                                 RequestPolicy policy)
{
    QCoro::Task<RecordingStoreReply<DiarizedTranscriptResponse>> judging =
        RecordingRoutes::storeReplyOf<DiarizedTranscriptResponse>(sendForDiarization(std::move(audioPath), std::move(policy)));
    co_return co_await std::move(judging);
}

QCoro::Task<HttpResponse> MeetingRoutes::sendForDiarization(QString audioPath, RequestPolicy policy)
{
    const std::optional<QUrl> url = createURL(QString::fromLatin1(diarizationPath));
    if (!url)
        throw BackendError::invalidURL();
    // The file is opened before any body is built, so a failure to open it ends the upload before
    // a request goes out.
    QCoro::Task<std::shared_ptr<RegularFileReader>> opening = RecordingRoutes::openRecording(audioPath);
    const std::shared_ptr<RegularFileReader> file = co_await std::move(opening);
    // Each upload gets a fresh boundary. The content type must name that same boundary, so it is
    // taken from the form before sending.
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
    // The policy is passed on as given, so the session, the timeout and the sign-in requirement
    // all come from the caller.
    QCoro::Task<HttpResponse> sending = send("POST", *url, serialise(body), std::move(policy));
    co_return co_await std::move(sending);
}

QCoro::Task<HttpResponse> MeetingRoutes::acceptedReply(QCoro::Task<HttpResponse> sending)
{
    QCoro::Task<HttpResponse> replying = replyOf(std::move(sending));
    HttpResponse response = co_await std::move(replying);
    // acceptOnly throws for any status but 200; otherwise the reply is handed back whole.
    acceptOnly(response, 200);
    co_return response;
}
