#include "ActivityTracking/SpeechActivity/AudioActivityTracker.h"

#include "API/Database/SupabaseService.h"
#include "API/Database/UserActivityData.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/SpeechActivity/SpeechIntentClassifier.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/SpeechRecognition/SpeechRecognizer.h"
#include "Platform/SpeechRecognition/SpeechRecognizerFactory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// What the log says of spoken words: how many characters, never the words.
QString lengthOf(const QString &text)
{
    return QString::number(text.size()) + u" characters"_s;
}

} // namespace

AudioActivityTracker::AudioActivityTracker(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_permissionManager(dependencies.permissionManager)
    , m_meetingRecorder(dependencies.meetingRecorder ? dependencies.meetingRecorder : &MeetingRecorder::shared())
    , m_account(dependencies.account)
    , m_now(std::move(dependencies.now))
{
    Q_ASSERT(m_permissionManager);
    const OneShotTimerFactory timers = dependencies.timers ? dependencies.timers : QtOneShotTimer::factory();
    m_silenceTimer = timers();
    m_restartTimer = timers();
    m_retryTimer = timers();
    m_recognizer = dependencies.makeRecognizer ? dependencies.makeRecognizer(this)
                                               : SpeechRecognizerFactory::create(this);
    connect(m_recognizer, &SpeechRecognizer::started, this, &AudioActivityTracker::onStarted);
    connect(m_recognizer, &SpeechRecognizer::failed, this, &AudioActivityTracker::onFailed);
    connect(m_recognizer, &SpeechRecognizer::hypothesisChanged, this, &AudioActivityTracker::onHypothesis);

    connect(m_permissionManager, &PermissionManager::canRecordAudioChanged, this,
            &AudioActivityTracker::updateCaptureState);
    connect(m_meetingRecorder, &MeetingRecorder::isRecordingChanged, this, [this] {
        m_isMeetingRecording = m_meetingRecorder->isRecording();
        updateCaptureState();
    });
    // Both values as they stand now, from the event loop, as later changes come.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_isMeetingRecording = m_meetingRecorder->isRecording();
            updateCaptureState();
        },
        Qt::QueuedConnection);
}

AudioActivityTracker::~AudioActivityTracker()
{
    m_recognizer->stop();
}

void AudioActivityTracker::updateCaptureState()
{
    if (m_permissionManager->canRecordAudio() && !m_isMeetingRecording) {
        if (m_capture != Capture::Idle)
            return;
        KLOG_INFO(Audio, u"Audio capture enabled (no meeting active) - starting mic tracker"_s);
        startCapturing();
    } else {
        resetRetries();
        if (m_capture == Capture::Idle)
            return;
        KLOG_INFO(Audio, u"Audio capture disabled (meeting active or no permission) - stopping mic tracker"_s);
        stopCapturing();
    }
}

void AudioActivityTracker::startCapturing()
{
    // A start while one is under way would open a second stream.
    if (m_capture != Capture::Idle)
        return;
    if (!m_recognizer->isAvailable()) {
        KLOG_WARNING(Audio, u"Speech recognizer not available"_s);
        return;
    }
    m_capture = Capture::Starting;
    m_recognizer->start();
}

void AudioActivityTracker::onStarted()
{
    if (m_capture != Capture::Starting)
        return;
    m_capture = Capture::Running;
    resetRetries();
    setRecording(true);
    KLOG_INFO(Audio, u"Audio capture started"_s);
}

void AudioActivityTracker::onFailed(const SpeechRecognitionError &error)
{
    switch (m_capture) {
    case Capture::Idle:
        return;
    case Capture::Starting:
        m_capture = Capture::Idle;
        m_recognizer->stop();
        // Only the first failure of a series reaches the error log: a sound
        // server that stays away would fill it.
        if (m_retryDelay == firstRetryDelay)
            KLOG_ERROR(Audio, u"Failed to start audio capture: "_s + error.description());
        else
            KLOG_DEBUG(Audio, u"Failed to start audio capture: "_s + error.description());
        if (error.isRestartable())
            retryLater();
        return;
    case Capture::Running:
        handleRecognitionError(error);
        return;
    }
}

void AudioActivityTracker::retryLater()
{
    const std::chrono::milliseconds delay = m_retryDelay;
    m_retryDelay = std::min(m_retryDelay * 2, longestRetryDelay);
    KLOG_DEBUG(Audio, u"Trying audio capture again in %1 s"_s.arg(delay.count() / 1000.0));
    m_retryTimer->start(delay, [this] {
        // What held when the start failed may have changed meanwhile.
        if (!m_permissionManager->canRecordAudio() || m_isMeetingRecording || m_capture != Capture::Idle)
            return;
        startCapturing();
    });
}

void AudioActivityTracker::resetRetries()
{
    m_retryTimer->cancel();
    m_retryDelay = firstRetryDelay;
}

void AudioActivityTracker::handleRecognitionError(const SpeechRecognitionError &error)
{
    KLOG_ERROR(Audio, u"Recognition error: "_s + error.description());
    if (!error.isRestartable()) {
        // Nothing listens any more; the next change of either value tries again.
        stopCapturing();
        return;
    }
    m_restartTimer->start(restartDelay, [this] {
        if (m_capture != Capture::Running)
            return;
        KLOG_INFO(Audio, u"Restarting speech recognition after error"_s);
        stopCapturing();
        startCapturing();
    });
}

void AudioActivityTracker::onHypothesis(const QString &text)
{
    if (m_capture != Capture::Running)
        return;
    if (!m_chunkStartTime)
        m_chunkStartTime = now();
    m_currentTranscript = text;
    m_silenceTimer->start(silenceThreshold, [this] { closeUtterance(); });
    KLOG_DEBUG(Audio, u"Partial transcript: "_s + lengthOf(text));
}

void AudioActivityTracker::closeUtterance()
{
    if (!m_chunkStartTime)
        return;
    savePending();
    // The next words begin an utterance of their own.
    m_recognizer->endUtterance();
}

void AudioActivityTracker::stopCapturing()
{
    m_recognizer->stop();
    m_capture = Capture::Idle;
    m_restartTimer->cancel();
    setRecording(false);
    m_silenceTimer->cancel();
    if (!m_currentTranscript.isEmpty() && m_chunkStartTime)
        savePending();
    // Whatever was pending is saved now, so nothing is filed twice.
    m_currentTranscript.clear();
    m_chunkStartTime.reset();
    KLOG_INFO(Audio, u"Audio capture stopped"_s);
}

void AudioActivityTracker::savePending()
{
    const QString transcript = std::exchange(m_currentTranscript, QString());
    const QDateTime startTime = *std::exchange(m_chunkStartTime, std::nullopt);
    saveChunk(transcript, startTime, now());
}

void AudioActivityTracker::saveChunk(const QString &transcript, const QDateTime &startTime, const QDateTime &endTime)
{
    if (transcript.trimmed().isEmpty())
        return;
    KLOG_INFO(Audio, u"Saving audio chunk: "_s + lengthOf(transcript));
    const AudioActivityData activity{transcript, startTime, endTime, SpeechIntentClassifier::classify(transcript)};
    m_lastAudioActivity = activity;
    Q_EMIT lastAudioActivityChanged();
    saveAudioActivityToDatabase(activity);
}

QCoro::Task<> AudioActivityTracker::saveAudioActivityToDatabase(AudioActivityData activity)
{
    const QPointer<AudioActivityTracker> self(this);
    SupabaseService *account = m_account ? m_account : &SupabaseService::shared();
    auto lookup = account->getCurrentUserId();
    const std::optional<QString> userId = co_await std::move(lookup);
    if (!userId) {
        KLOG_ERROR(Audio, u"No user ID available for audio activity tracking"_s);
    } else {
        const UserActivityData record{*userId, QString::fromUtf8(activityText(activity)), isoTime(activity.startTime),
                                      isoTime(activity.endTime), u"audio"_s};
        try {
            auto filing = account->insertUserActivity(record);
            co_await std::move(filing);
            KLOG_INFO(Audio, u"Audio activity saved to database"_s);
        } catch (const KestrinError &error) {
            KLOG_ERROR(Audio, u"Failed to save audio activity: "_s + error.description());
        }
    }
    if (self)
        Q_EMIT self->activityFilingEnded();
}

QByteArray AudioActivityTracker::activityText(const AudioActivityData &activity)
{
    const QJsonObject object{{u"type"_s, u"audio"_s},
                             {u"transcript"_s, activity.transcript},
                             {u"intent"_s, activity.intentRawValue()},
                             {u"start_time"_s, isoTime(activity.startTime)},
                             {u"end_time"_s, isoTime(activity.endTime)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString AudioActivityTracker::isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

void AudioActivityTracker::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

QDateTime AudioActivityTracker::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}
