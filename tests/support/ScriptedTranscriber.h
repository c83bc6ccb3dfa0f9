#pragma once

#include "Transcription/Transcriber.h"
#include "Foundation/System/OneShotTimer.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The test's stand-in for the remote speech-to-text service: it counts the
// audio it is given and plays interim and final text on a timetable of the
// test's timers, measured from its start. Audio may come from any thread.
class ScriptedTranscriber final : public Transcriber
{
public:
    struct Cue
    {
        std::chrono::milliseconds at;
        bool isFinal;
        QString text;
    };
    struct Script
    {
        QList<Cue> cues;
        // A finished turn still held back when the stop comes: it reaches
        // the actions `heldBackDelay` after the stop, as the service's does.
        QString heldBackFinal;
        std::chrono::milliseconds heldBackDelay{0};
        // Runs inside `stopStreaming()`, to look at the world at that moment.
        std::function<void()> onStop;
    };
    // What one session saw; shared with the test, so it outlives the transcriber.
    struct Session
    {
        std::atomic<qint64> frames{0};
        std::atomic<int> buffers{0};
        // Buffers that were not 16 kHz mono float.
        std::atomic<int> wrongFormatBuffers{0};
        std::atomic<int> buffersAfterStop{0};
        bool started = false;
        bool stopped = false;
        bool destroyed = false;
        bool enableProactiveAgent = false;
        // Delivers the held-back turn after the transcriber is gone.
        std::unique_ptr<OneShotTimer> heldBackTimer;
    };

    ScriptedTranscriber(OneShotTimerFactory makeTimer, Script script, std::shared_ptr<Session> session);
    ~ScriptedTranscriber() override;

    void startStreaming(TextAction onTranscript, TextAction onInterim, bool enableDiarization,
                        bool enableProactiveAgent) override;
    void sendAudioBuffer(const AudioBlock &buffer) override;
    void stopStreaming() override;

private:
    void play(const Cue &cue);

    const OneShotTimerFactory m_makeTimer;
    const Script m_script;
    const std::shared_ptr<Session> m_session;
    QList<std::shared_ptr<OneShotTimer>> m_cueTimers;
    TextAction m_onTranscript;
    TextAction m_onInterim;
    std::atomic<bool> m_stopped{false};
};
