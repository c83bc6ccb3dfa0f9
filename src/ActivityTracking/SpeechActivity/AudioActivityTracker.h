#pragma once

#include "ActivityTracking/Records/AudioActivityData.h"
#include "Foundation/System/OneShotTimer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class MeetingRecorder;
class PermissionManager;
class SpeechRecognitionError;
class SpeechRecognizer;
class SupabaseService;

// Hears the microphone while the user allows audio (canRecordAudio) and no
// meeting records, cuts what is recognised into utterances at pauses of
// 2 s, classes each and files it with the backend as an activity of type
// "audio". It starts and stops itself by those two values; the model is
// loaded only while it listens. A start that fails for a reason that may
// pass (the sound server not up yet) is tried again after a wait that
// doubles from 1 s up to a minute.
class AudioActivityTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)

public:
    struct Dependencies
    {
        // Required.
        PermissionManager *permissionManager = nullptr;
        // The shared meeting recorder when null.
        MeetingRecorder *meetingRecorder = nullptr;
        // The shared account service when null (asked at the first filing):
        // the user id and the filing.
        SupabaseService *account = nullptr;
        // The microphone's recognizer from the factory when empty.
        std::function<SpeechRecognizer *(QObject *parent)> makeRecognizer;
        // The program's timers when empty.
        OneShotTimerFactory timers;
        // The wall clock (UTC) when empty.
        std::function<QDateTime()> now;
    };

    // The pause that closes an utterance, and the wait before recognition
    // starts again after an error of the audio stream or the decoder.
    static constexpr std::chrono::milliseconds silenceThreshold{2000};
    static constexpr std::chrono::milliseconds restartDelay{1000};
    // The waits before a failed start is tried again: the first, doubled
    // after each failure up to the longest, and the first again once
    // capture runs or is no longer wanted (consent withdrawn, a meeting).
    static constexpr std::chrono::milliseconds firstRetryDelay{1000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};

    explicit AudioActivityTracker(Dependencies dependencies, QObject *parent = nullptr);
    ~AudioActivityTracker() override;

    // Capture runs.
    bool isRecording() const noexcept { return m_isRecording; }
    // The last utterance saved.
    const std::optional<AudioActivityData> &lastAudioActivity() const noexcept { return m_lastAudioActivity; }

    // The activity text filed for `activity`: a compact JSON object with
    // "type", "transcript", "intent", "start_time" and "end_time".
    static QByteArray activityText(const AudioActivityData &activity);
    // ISO 8601 in UTC, whole seconds, "Z".
    static QString isoTime(const QDateTime &time);

Q_SIGNALS:
    void isRecordingChanged(bool isRecording);
    void lastAudioActivityChanged();
    // A filing has ended, filed or not.
    void activityFilingEnded();

private:
    enum class Capture { Idle, Starting, Running };

    void updateCaptureState();
    void startCapturing();
    void stopCapturing();
    void onStarted();
    void onFailed(const SpeechRecognitionError &error);
    void retryLater();
    void resetRetries();
    void onHypothesis(const QString &text);
    void closeUtterance();
    void handleRecognitionError(const SpeechRecognitionError &error);
    void savePending();
    void saveChunk(const QString &transcript, const QDateTime &startTime, const QDateTime &endTime);
    QCoro::Task<> saveAudioActivityToDatabase(AudioActivityData activity);
    void setRecording(bool recording);
    QDateTime now() const;

    PermissionManager *const m_permissionManager;
    MeetingRecorder *const m_meetingRecorder;
    SupabaseService *const m_account;
    const std::function<QDateTime()> m_now;
    SpeechRecognizer *m_recognizer = nullptr;
    std::unique_ptr<OneShotTimer> m_silenceTimer;
    std::unique_ptr<OneShotTimer> m_restartTimer;
    std::unique_ptr<OneShotTimer> m_retryTimer;
    std::chrono::milliseconds m_retryDelay = firstRetryDelay;
    Capture m_capture = Capture::Idle;
    bool m_isRecording = false;
    bool m_isMeetingRecording = false;
    std::optional<QDateTime> m_chunkStartTime;
    QString m_currentTranscript;
    std::optional<AudioActivityData> m_lastAudioActivity;
};
