#include "Recording/ContinuousRecorder.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "Recording/ContinuousChunkFolder.h"
#include "Recording/MeetingAudioFile.h"
#include "Recording/MeetingAudioFileRecorder.h"
#include "Recording/MicrophoneHandover.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/DataFolder.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Foundation/System/SharedInstance.h"
#include "KestrinShared/API/AccessTokenProvider.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// 30 prints as "30.0", 12.5 as "12.5".
QString decimalSeconds(double seconds)
{
    return seconds == std::floor(seconds) ? QString::number(qint64(seconds)) + u".0"_s : QString::number(seconds);
}

QString wholeSeconds(double seconds)
{
    return QString::number(qint64(seconds));
}

using Answer = std::shared_ptr<QPromise<bool>>;

void settle(const Answer &answer, bool value)
{
    if (answer->future().isFinished())
        return;
    answer->addResult(value);
    answer->finish();
}

QCoro::Task<> settleWith(QCoro::Task<bool> task, Answer answer)
{
    const bool value = co_await std::move(task);
    settle(answer, value);
}

ContinuousRecorder::Services withDefaults(ContinuousRecorder::Services services)
{
    if (!services.makeAudioFile)
        services.makeAudioFile = [] { return std::make_unique<MeetingAudioFileRecorder>(); };
    if (services.dataFolder.isEmpty())
        services.dataFolder = DataFolder::path();
    if (!services.timers)
        services.timers = QtOneShotTimer::factory();
    if (!services.clock)
        services.clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!services.requestAudioPermission)
        services.requestAudioPermission = [] { return PermissionCenter::shared().microphoneAllowed(); };
    if (!services.signedInUserId)
        services.signedInUserId = &AccessTokenProvider::sharedSignedInUserId;
    return services;
}

} // namespace

ContinuousRecorder::Services ContinuousRecorder::Services::desktop()
{
    return withDefaults({});
}

ContinuousRecorder &ContinuousRecorder::shared()
{
    if (ContinuousRecorder *owned = SharedInstance<ContinuousRecorder>::owned())
        return *owned;
    static ContinuousRecorder unowned(Services::desktop());
    return unowned;
}

double ContinuousRecorder::chunkDurationFrom(const QString &text)
{
    bool isNumber = false;
    const double seconds = text.trimmed().toDouble(&isNumber);
    return isNumber ? validChunkDuration(seconds) : defaultChunkDuration;
}

double ContinuousRecorder::validChunkDuration(double seconds)
{
    // Over an hour is no chunk: nor could the log lines print it whole.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > longestChunkDuration)
        return defaultChunkDuration;
    // A chunk a few milliseconds long would be an upload each: as for the screen.
    return std::max(seconds, shortestChunkDuration);
}

ContinuousRecorder::ContinuousRecorder(Services services, QObject *parent)
    : QObject(parent)
    , m_services(withDefaults(std::move(services)))
    , m_chunkDuration(m_services.chunkDuration ? validChunkDuration(*m_services.chunkDuration)
                                               : chunkDurationFrom(Env::get(u"CONTINUOUS_AUDIO_CHUNK_DURATION"_s)))
    , m_folder(ContinuousChunkFolder::prepare(m_services.dataFolder))
    , m_uploader(new ContinuousChunkUploader(m_folder.value_or(QString()), m_services.upload, m_services.clock,
                                             m_chunkDuration, m_services.signedInUserId, this))
    , m_chunkTimer(m_services.timers())
{
    if (!m_folder)
        KLOG_ERROR(Audio, u"Failed to create the continuous recording folder"_s);
    KLOG_INFO(Audio, u"ContinuousRecorder initialized with chunk duration: "_s + decimalSeconds(m_chunkDuration) + u"s"_s);
}

ContinuousRecorder::~ContinuousRecorder()
{
    m_chunkTimer->cancel();
}

QStringList ContinuousRecorder::skippedChunks() const
{
    QStringList skipped(m_finishing.cbegin(), m_finishing.cend());
    if (!m_currentChunkPath.isEmpty())
        skipped.append(m_currentChunkPath);
    return skipped;
}

bool ContinuousRecorder::meetingRecording() const
{
    if (m_services.isMeetingRecording)
        return m_services.isMeetingRecording();
    return m_microphone && m_microphone->isMeetingRecording();
}

QDateTime ContinuousRecorder::now() const
{
    return m_services.clock();
}

QCoro::Task<bool> ContinuousRecorder::startRecording()
{
    if (m_isRecording || m_isStarting) {
        KLOG_WARNING(Audio, u"Continuous recording already active"_s);
        co_return false;
    }
    if (meetingRecording()) {
        KLOG_WARNING(Audio, u"Cannot start continuous recording: MeetingRecorder is active"_s);
        m_pausedForMeeting = true;
        co_return false;
    }
    m_pausedForMeeting = false;
    m_isStarting = true;
    m_startCancelled = false;
    const QPointer<ContinuousRecorder> self(this);
    auto starting = qScopeGuard([self] {
        if (self)
            self->m_isStarting = false;
    });

    QCoro::Task<bool> asking = m_services.requestAudioPermission();
    const bool granted = co_await std::move(asking);
    if (!self)
        co_return false;
    if (!granted) {
        KLOG_ERROR(Audio, u"Audio permission not granted for continuous recording"_s);
        co_return false;
    }
    if (!m_folder) {
        KLOG_ERROR(Audio, u"Failed to start continuous recording: no folder for its chunks"_s);
        co_return false;
    }
    if (!startNewChunk()) {
        KLOG_ERROR(Audio, u"Failed to start continuous recording: the first chunk could not record"_s);
        co_return false;
    }
    // A recording that never hears anything is no recording: the first
    // chunk must really capture before the start counts.
    // A sound server that never answers counts as no input.
    const Answer answer = std::make_shared<QPromise<bool>>();
    answer->start();
    settleWith(m_audioFile->whenCapturing(), answer);
    const std::unique_ptr<OneShotTimer> deadline = m_services.timers();
    deadline->start(captureStartLimit, [answer] { settle(answer, false); });
    QFuture<bool> capturing = answer->future();
    const bool captures = co_await std::move(capturing);
    deadline->cancel();
    if (!self)
        co_return false;
    const bool meetingBegan = meetingRecording();
    if (!captures || m_startCancelled || meetingBegan) {
        if (!captures)
            KLOG_ERROR(Audio, u"Failed to start continuous recording: no audio input could be recorded"_s);
        else if (meetingBegan && !m_startCancelled) {
            KLOG_WARNING(Audio, u"Cannot start continuous recording: MeetingRecorder is active"_s);
            m_pausedForMeeting = true;
        }
        std::unique_ptr<MeetingAudioFile> file = std::move(m_audioFile);
        const QString path = std::exchange(m_currentChunkPath, QString());
        QCoro::Task<bool> stopping = file->stop();
        co_await std::move(stopping);
        if (self)
            m_uploader->discard(path);
        co_return false;
    }

    setRecording(true);
    armChunkTimer();
    KLOG_INFO(Audio, u"Continuous recording started ("_s + wholeSeconds(m_chunkDuration) + u"s chunks)"_s);
    // What an earlier run or a lost connection left behind.
    m_uploader->sendLeftovers(leftoversPerRound, skippedChunks());
    co_return true;
}

void ContinuousRecorder::sendWaitingChunks()
{
    if (!m_folder)
        return;
    m_uploader->sessionRenewed();
    m_uploader->sendLeftovers(leftoversPerRound, skippedChunks());
}

QCoro::Task<> ContinuousRecorder::deleteChunksOf(QString userId)
{
    QCoro::Task<> deleting = m_uploader->deleteChunksOf(std::move(userId), skippedChunks());
    co_await std::move(deleting);
}

bool ContinuousRecorder::startNewChunk()
{
    // Both set before the file is made, so they hold even when it fails.
    m_currentChunkPath = ContinuousChunkFolder::newChunkPath(*m_folder);
    m_chunkStartTime = now();
    std::unique_ptr<MeetingAudioFile> file = m_services.makeAudioFile();
    if (!file || !file->start(m_currentChunkPath)) {
        KLOG_ERROR(Audio, u"Failed to start chunk recording: the audio file could not be recorded"_s);
        m_audioFile.reset();
        ContinuousChunkFolder::removeChunk(m_currentChunkPath);
        return false;
    }
    m_audioFile = std::move(file);
    m_uploader->chunkStarted(m_currentChunkPath, m_chunkStartTime, m_services.signedInUserId().value_or(QString()));
    KLOG_INFO(Audio, u"Started new "_s + wholeSeconds(m_chunkDuration) + u"s chunk: "_s
                         + QFileInfo(m_currentChunkPath).fileName());
    return true;
}

void ContinuousRecorder::armChunkTimer()
{
    const auto interval = std::chrono::milliseconds(qint64(std::llround(m_chunkDuration * 1000)));
    m_chunkTimer->start(interval, [this] {
        armChunkTimer();
        rotateChunk();
    });
}

QCoro::Task<> ContinuousRecorder::rotateChunk()
{
    if (!m_isRecording || m_currentChunkPath.isEmpty())
        co_return;
    std::unique_ptr<MeetingAudioFile> ended = std::move(m_audioFile);
    const QString endedPath = m_currentChunkPath;
    const QDateTime endedStart = m_chunkStartTime;
    // The next chunk opens before the last one closes, so no audio falls
    // between them. One that cannot record is tried again at the next turn.
    startNewChunk();
    m_uploader->sendLeftovers(leftoversPerRound, skippedChunks() << endedPath);
    QCoro::Task<> finishing = finishChunk(std::move(ended), endedPath, endedStart, false);
    co_await std::move(finishing);
}

QCoro::Task<> ContinuousRecorder::finishChunk(std::unique_ptr<MeetingAudioFile> file, QString path,
                                              QDateTime startTime, bool wait)
{
    const QPointer<ContinuousRecorder> self(this);
    const bool recorded = bool(file);
    bool holdsAudio = false;
    if (file) {
        m_finishing.insert(path);
        QCoro::Task<bool> stopping = file->stop();
        holdsAudio = co_await std::move(stopping);
        file.reset();
        if (!self)
            co_return;
        m_finishing.remove(path);
    }
    if (holdsAudio) {
        KLOG_INFO(Audio, u"Continuous chunk recorded successfully"_s);
        QCoro::Task<> uploading = m_uploader->upload(path, startTime);
        if (wait)
            co_await std::move(uploading);
    } else {
        if (recorded)
            KLOG_ERROR(Audio, u"Continuous chunk recording failed"_s);
        m_uploader->discard(path);
    }
}

void ContinuousRecorder::pauseForMeeting()
{
    if (!m_isRecording && !m_isStarting)
        return;
    // A start under way is called off too.
    stopRecording();
    m_pausedForMeeting = true;
}

void ContinuousRecorder::resumeAfterMeeting()
{
    if (!std::exchange(m_pausedForMeeting, false))
        return;
    KLOG_INFO(Audio, u"Resuming continuous recording after the meeting"_s);
    startRecording();
}

QCoro::Task<> ContinuousRecorder::stopRecording()
{
    m_pausedForMeeting = false;
    if (m_isStarting)
        m_startCancelled = true;
    if (!m_isRecording)
        co_return;
    const QPointer<ContinuousRecorder> self(this);
    setRecording(false);
    m_chunkTimer->cancel();
    std::unique_ptr<MeetingAudioFile> file = std::move(m_audioFile);
    const QString path = std::exchange(m_currentChunkPath, QString());
    const QDateTime startTime = std::exchange(m_chunkStartTime, QDateTime());
    QCoro::Task<> finishing = finishChunk(std::move(file), path, startTime.isValid() ? startTime : now(), true);
    co_await std::move(finishing);
    if (!self)
        co_return;
    KLOG_INFO(Audio, u"Continuous recording stopped"_s);
}

void ContinuousRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}
