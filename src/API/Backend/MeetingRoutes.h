#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/DiarizedTranscriptResponse.h"
#include "API/Backend/MeetingContext.h"
#include "API/Backend/MeetingSummaryReply.h"
#include "API/Backend/MultipartFormBody.h"
#include "API/Backend/ProactiveTranscriptReply.h"
#include "API/Backend/RecordingStoreReply.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>

class QIODevice;
class RegularFileReader;

// The meeting routes: the speech service's token, the proactive agent's
// transcript feed, the meeting assistant's answers and summaries, and a
// saved meeting's context, completion and diarization. Each is sent once and
// its reply judged here.
class MeetingRoutes : public BackendRoutes
{
public:
    MeetingRoutes() = delete;

    // POST "/transcribe/token" with {"expires_in": seconds}, without the
    // account's token, limited to `timeoutMs`; the reply decoded as Token.
    // Throws BackendError.
    template<typename Token>
    static QCoro::Task<Token> createTranscriptionToken(int lifetimeSeconds, int timeoutMs)
    {
        const RequestPolicy policy = RequestPolicy::oneAttempt().onDefaultSession(timeoutMs).withoutToken();
        QCoro::Task<Token> asking = performPOST<Token>(QStringLiteral("/transcribe/token"),
                                                       QJsonObject{{QStringLiteral("expires_in"), lifetimeSeconds}},
                                                       {}, policy);
        co_return co_await std::move(asking);
    }

    // POST "/proactive/process-transcript" with the account's token when
    // there is one: whether the agent made a task of it. Throws
    // BackendError: refused (with its status) for any status but 200,
    // networkError (the transport's error as its cause) when no reply came.
    static QCoro::Task<ProactiveTranscriptReply> processTranscript(QJsonObject body);

    // The meeting assistant, for the signed-in user only:
    // "/meeting/in-meeting-qa" answers ("answer"), "/meeting/in-meeting-summary"
    // sums up so far ("summary"). Throws BackendError: notSignedIn and
    // invalidURL before anything is sent, refused for any status but 200,
    // decodingFailed when the reply holds no such text, networkError (the
    // transport's error as its cause) when no reply came.
    static QCoro::Task<QString> askInMeeting(QJsonObject body);
    static QCoro::Task<QString> summarizeInMeeting(QJsonObject body);
    // "/meeting/generate-summary", failing as the two above; any JSON
    // object is a reply, which its reader judges.
    static QCoro::Task<MeetingSummaryReply> generateSummary(QJsonObject body);

    // The meeting in progress as the backend sees it: GET
    // "/meeting/current-context", once, 60 s, with the account's token when
    // there is one. Throws BackendError: invalidURL, refused for any status
    // but 200, decodingFailed, networkError.
    static QCoro::Task<MeetingContext> fetchCurrentContext();
    // POST "/meeting/completed", once, 60 s, for the signed-in user only;
    // `policy` may bind it to the meeting's own account. Judged as the
    // recording store's replies are (RecordingRoutes::storeReplyOf).
    static QCoro::Task<RecordingStoreReply<EmptyBackendResponse>> reportCompleted(
        QJsonObject body, RequestPolicy policy = completedPolicy());
    static RequestPolicy completedPolicy();

    static constexpr auto diarizationPath = "/meeting/upload-for-diarization";
    // POST "/meeting/upload-for-diarization": the meeting's audio file as the
    // one "audio_file" part, read as the body goes out; once, 300 s without
    // data at most, for the signed-in user only. Judged as the recording
    // store's replies are; a kept reply read as the diarized transcript.
    static QCoro::Task<RecordingStoreReply<DiarizedTranscriptResponse>> uploadForDiarization(
        QString audioPath, RequestPolicy policy = diarizationPolicy());
    static RequestPolicy diarizationPolicy();
    // The form of that upload around the file's content.
    static std::shared_ptr<QIODevice> diarizationBody(const MultipartFormBody &form, RegularFileReader file);

private:
    static QCoro::Task<HttpResponse> post(QString path, QJsonObject body, RequestPolicy policy);
    static QCoro::Task<HttpResponse> sendForDiarization(QString audioPath, RequestPolicy policy);
    // The reply to `sending` when its status is 200, as BackendRoutes::replyOf
    // and acceptOnly judge it.
    static QCoro::Task<HttpResponse> acceptedReply(QCoro::Task<HttpResponse> sending);
};
