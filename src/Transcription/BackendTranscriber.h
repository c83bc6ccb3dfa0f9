#pragma once

#include "Transcription/Transcriber.h"
#include "Transcription/TranscriberTimings.h"

#include <QObject>
#include <QThread>

class TranscriberWorker;

// Live speech-to-text through the streaming speech service, with a
// short-lived token from the backend. Its state lives on a thread of its
// own; every operation returns at once and may be called from any thread,
// and the actions run on the main thread, even those a stop sends on
// after the transcriber is gone. Failures are logged and retried inside, never reported.
class BackendTranscriber final : public Transcriber
{
public:
    explicit BackendTranscriber(const TranscriberTimings &timings = {});
    ~BackendTranscriber() override;

    BackendTranscriber(const BackendTranscriber &) = delete;
    BackendTranscriber &operator=(const BackendTranscriber &) = delete;

    void startStreaming(TextAction onTranscript, TextAction onInterim, bool enableDiarization,
                        bool enableProactiveAgent) override;
    void sendAudioBuffer(const AudioBlock &buffer) override;
    void stopStreaming() override;
    void whenStopped(std::function<void()> done) override;

    // How dictation gets a fresh transcriber for each recording.
    static TranscriberFactory factory();

private:
    QThread m_thread;
    TranscriberWorker *m_worker;
};
