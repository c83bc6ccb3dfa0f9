#pragma once

#include "API/Backend/BackendRoutes.h"
#include "API/Backend/MultipartFormBody.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>

class QIODevice;
class RegularFileReader;

// The meeting routes: the speech service's token, the proactive agent's
// transcript feed, and the meeting assistant's answers and summaries. Each is
// sent once; the clients beneath the meeting screens judge the replies.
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
    // there is one; the reply as it came. Throws TransportError.
    static QCoro::Task<HttpResponse> processTranscript(QJsonObject body);

    // The meeting assistant, for the signed-in user only (BackendError::notSignedIn
    // otherwise): "/meeting/in-meeting-qa", "/meeting/in-meeting-summary" and
    // "/meeting/generate-summary". The reply as it came; throws TransportError.
    static QCoro::Task<HttpResponse> askInMeeting(QJsonObject body);
    static QCoro::Task<HttpResponse> summarizeInMeeting(QJsonObject body);
    static QCoro::Task<HttpResponse> generateSummary(QJsonObject body);

    // The meeting in progress as the backend sees it: GET
    // "/meeting/current-context", once, 60 s, with the account's token when
    // there is one. The reply as it came; throws TransportError.
    static QCoro::Task<HttpResponse> fetchCurrentContext();
    // POST "/meeting/completed", once, 60 s, for the signed-in user only
    // (BackendError::notSignedIn before anything is sent); `policy` may bind
    // it to the meeting's own account. The reply as it came; throws
    // TransportError.
    static QCoro::Task<HttpResponse> reportCompleted(QJsonObject body, RequestPolicy policy = completedPolicy());
    static RequestPolicy completedPolicy();

    static constexpr auto diarizationPath = "/meeting/upload-for-diarization";
    // POST "/meeting/upload-for-diarization": the meeting's audio file as the
    // one "audio_file" part, read as the body goes out; once, 300 s without
    // data at most, for the signed-in user only. The reply as it came; the
    // file that cannot be opened throws as RecordingRoutes::openRecording
    // does; throws TransportError when no reply came.
    static QCoro::Task<HttpResponse> uploadForDiarization(QString audioPath, RequestPolicy policy = diarizationPolicy());
    static RequestPolicy diarizationPolicy();
    // The form of that upload around the file's content.
    static std::shared_ptr<QIODevice> diarizationBody(const MultipartFormBody &form, RegularFileReader file);

private:
    static QCoro::Task<HttpResponse> post(QString path, QJsonObject body, RequestPolicy policy);
};
