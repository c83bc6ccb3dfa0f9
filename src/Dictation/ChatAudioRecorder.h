#pragma once

#include "Transcription/Transcriber.h"
#include "Foundation/System/OneShotTimer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class AudioCapture;
class AudioCaptureError;

// Dictation into the chat composer. It records the default input as
// 16 kHz mono float audio, streams it to a fresh transcriber for every
// dictation, and publishes the text recognised so far as `transcribedText`:
// the finished turns and the turn in progress, at most maxTranscribedLength
// characters. After a stop it keeps taking
// finished turns for a short wait, then clears its text.
class ChatAudioRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString transcribedText READ transcribedText NOTIFY transcribedTextChanged)

public:
    struct Services
    {
        // Makes the speech-to-text client of each dictation; without one
        // dictation is unavailable.
        TranscriberFactory makeTranscriber;
        // The wait after a stop runs on these; empty: the event loop's timers.
        OneShotTimerFactory makeTimer;
    };

    // How long finished turns are still taken after a stop, and after a
    // finished turn that came during that wait.
    static constexpr std::chrono::milliseconds waitAfterStop{5000};
    static constexpr std::chrono::milliseconds waitAfterLateTurn{2000};
    // The most text one dictation puts into the composer, about twenty
    // minutes of speech: past it further turns are dropped, so a runaway
    // service cannot grow the field, and the work of each update, without end.
    static constexpr qsizetype maxTranscribedLength = 20'000;

    // What the composer says when the microphone does not open.
    static inline const QString noMicrophoneNotice = QStringLiteral("No microphone found");
    static inline const QString permissionDeniedNotice = QStringLiteral("Microphone permission denied");
    static inline const QString failedNotice = QStringLiteral("Couldn't start the microphone");

    explicit ChatAudioRecorder(Services services = {}, QObject *parent = nullptr);
    ~ChatAudioRecorder() override;

    // Whether dictation can run: a transcriber can be made.
    bool isAvailable() const { return bool(m_services.makeTranscriber); }

    bool isRecording() const noexcept { return m_isRecording; }
    const QString &transcribedText() const noexcept { return m_transcribedText; }
    const QString &currentInterimTranscript() const noexcept { return m_currentInterimTranscript; }
    const QString &completedTranscripts() const noexcept { return m_completedTranscripts; }
    bool isWaitingForFinalTranscription() const noexcept { return m_isWaitingForFinalTranscription; }
    // The input is opening: a start was asked for and has not yet succeeded or failed.
    bool isStarting() const noexcept { return m_audioInput && !m_isRecording; }

    // Starts a dictation; does nothing while one runs or is starting.
    void startRecording();
    // Stops the dictation and returns its text so far, the turn in progress
    // included; empty (and nothing stops) unless recording.
    QString stopRecording();

Q_SIGNALS:
    void isRecordingChanged();
    void transcribedTextChanged();
    // The microphone did not open; `notice` says why, for the user.
    void inputFailed(const QString &notice);

private:
    void onInputStarted();
    void onInputFailed(const AudioCaptureError &error);
    void onInputInterrupted(const AudioCaptureError &error);
    void onInterim(quint64 dictation, const QString &text);
    void onTranscript(quint64 dictation, const QString &text);
    void cleanupAfterTranscription();
    // Closes the input first, then ends and drops the transcriber.
    void closeInputAndTranscriber();

    void setRecording(bool recording);
    void setTranscribedText(const QString &text);

    const Services m_services;
    std::unique_ptr<OneShotTimer> m_finalTranscriptionTimer;

    bool m_isRecording = false;
    QString m_transcribedText;
    QString m_currentInterimTranscript;
    QString m_completedTranscripts;
    bool m_transcriptFull = false;
    bool m_isWaitingForFinalTranscription = false;

    AudioCapture *m_audioInput = nullptr;
    std::unique_ptr<Transcriber> m_transcriber;
    // Text from the transcriber of an earlier dictation is not this one's.
    quint64 m_dictation = 0;
};
