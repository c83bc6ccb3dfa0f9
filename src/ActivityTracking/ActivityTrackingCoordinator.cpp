#include "ActivityTracking/ActivityTrackingCoordinator.h"

#include "ActivityTracking/AlignmentQueue.h"
#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MicrophoneHandover.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "KestrinShared/Models/User.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include <QSettings>

#include <array>

using namespace Qt::StringLiterals;

namespace {

bool switchIsOn(const char *key)
{
    return PermissionManager::switchIsOn(Env::get(QString::fromLatin1(key)));
}

ActivityTrackingCoordinator::RecorderHandle sharedContinuousRecorder()
{
    return {[] { return ContinuousRecorder::shared().isRecording(); },
            [] { return ContinuousRecorder::shared().startRecording(); },
            [] { return ContinuousRecorder::shared().stopRecording(); }};
}

} // namespace

void ActivityTrackingCoordinator::joinRecorders(MeetingRecorder &meeting, ContinuousRecorder &continuous)
{
    m_microphoneHandover->setMeetingRecorder(&meeting);
    m_microphoneHandover->setContinuousRecorder(&continuous);
    meeting.setMicrophoneHandover(m_microphoneHandover);
    continuous.setMicrophoneHandover(m_microphoneHandover);
}

ActivityTrackingCoordinator::ActivityTrackingCoordinator(QObject *parent)
    : ActivityTrackingCoordinator(Services{}, parent)
{
}

ActivityTrackingCoordinator::ActivityTrackingCoordinator(Services services, QObject *parent)
    : QObject(parent)
    , m_screenRecorder(std::move(services.screenRecorder))
    , m_continuousRecorder(services.continuousRecorder ? std::move(services.continuousRecorder)
                                                       : sharedContinuousRecorder())
    , m_setContinuousRecording(std::move(services.setContinuousRecording))
    , m_hasProjects(std::move(services.hasProjects))
    , m_microphoneHandover(std::make_shared<MicrophoneHandover>())
    , m_alignments(new AlignmentQueue(this))
    , m_permissionManager(new PermissionManager(std::move(services.syncUserFlags), this))
{
    if (!m_permissionManager->envScreenEnabled() && !m_permissionManager->envAudioEnabled()) {
        KLOG_INFO(Activity, u"All activity tracking modules disabled via environment variables"_s);
        return;
    }
    if (m_permissionManager->envScreenEnabled())
        createScreenTracker(services);
    if (m_permissionManager->envAudioEnabled())
        createAudioTracker(services);
    KLOG_INFO(Activity, u"ActivityTrackingCoordinator initialized"_s);
}

namespace {

// Holds the handles alone: it may run on after the coordinator is gone.
QCoro::Task<> stopRecorders(ActivityTrackingCoordinator::RecorderHandle screen,
                            ActivityTrackingCoordinator::RecorderHandle continuous)
{
    // A named array rather than a braced list: no temporary is kept across
    // the suspension below (GCC 12, see docs/architecture.md).
    const std::array<ActivityTrackingCoordinator::RecorderHandle, 2> recorders{std::move(screen), std::move(continuous)};
    for (const ActivityTrackingCoordinator::RecorderHandle &recorder : recorders) {
        if (recorder && recorder.isRecording()) {
            auto stop = recorder.stop();
            co_await std::move(stop);
        }
    }
}

} // namespace

ActivityTrackingCoordinator::~ActivityTrackingCoordinator()
{
    // A stop still waiting its turn would go with the queue, and the
    // recorders would keep going for a user who signed out: stop them now.
    if (m_stopWaiting)
        stopRecorders(m_screenRecorder, m_continuousRecorder);
}

void ActivityTrackingCoordinator::createScreenTracker(Services &services)
{
    PermissionCenter &permissionCenter = services.permissionCenter ? *services.permissionCenter
                                                                   : PermissionCenter::shared();
    ScreenFacilities facilities;
    if (services.screenFacilities)
        facilities = services.screenFacilities();
    else
        facilities.windowList.reset(WindowListFactory::create(nullptr));
    if (!facilities.accessibility)
        facilities.accessibility = permissionCenter.facilities().accessibility;
    if (!facilities.windowCapture)
        facilities.windowCapture = permissionCenter.facilities().windowCapture;
    // Made now, loaded at its first reading: without the user's consent, or
    // while every window can be read through accessibility, Tesseract is
    // never mapped.
    if (!facilities.textRecognizer)
        facilities.textRecognizer = TextRecognizerFactory::createDeferred();
    if (!facilities.windowList) {
        KLOG_WARNING(Activity, QStringLiteral("Screen capture is switched on, but there is no window list to follow: "
                                              "screen activity is not tracked"));
        return;
    }
    if (!facilities.windowList->isAvailable())
        KLOG_WARNING(Activity, QStringLiteral("The window list is unavailable (")
                                   + facilities.windowList->unavailableReason()
                                   + QStringLiteral("): screen readings will name no app"));
    ScreenActivityTracker::Dependencies dependencies;
    dependencies.windowList = std::move(facilities.windowList);
    dependencies.accessibility = std::move(facilities.accessibility);
    dependencies.windowCapture = std::move(facilities.windowCapture);
    dependencies.textRecognizer = std::move(facilities.textRecognizer);
    dependencies.permissionCenter = &permissionCenter;
    dependencies.permissionManager = m_permissionManager;
    dependencies.timers = services.timers;
    m_screenTracker = new ScreenActivityTracker(std::move(dependencies), this);
    connect(m_screenTracker, &ScreenActivityTracker::isTrackingChanged, this,
            &ActivityTrackingCoordinator::setScreenTrackingActive);
}

void ActivityTrackingCoordinator::createAudioTracker(Services &services)
{
    AudioActivityTracker::Dependencies dependencies = std::move(services.speech);
    dependencies.permissionManager = m_permissionManager;
    if (!dependencies.timers)
        dependencies.timers = services.timers;
    m_audioTracker = new AudioActivityTracker(std::move(dependencies), this);
    connect(m_audioTracker, &AudioActivityTracker::isRecordingChanged, this,
            &ActivityTrackingCoordinator::setAudioTrackingActive);
}

void ActivityTrackingCoordinator::updateUserPermissions(const User &user)
{
    KLOG_INFO(Activity, u"🔄 ActivityTrackingCoordinator.updateUserPermissions called"_s);
    m_permissionManager->updateUserPermissions(user);
    m_alignments->run([this] { return alignWithUser(); });
}

void ActivityTrackingCoordinator::stopAllTracking()
{
    KLOG_INFO(Activity, u"Stopping all activity tracking"_s);
    m_permissionManager->updatePermissions(false, false);
    m_stopWaiting = true;
    m_alignments->run([this] {
        m_stopWaiting = false;
        return alignAfterStop();
    });
}

QCoro::Task<bool> ActivityTrackingCoordinator::setAudioRecordingEnabled(bool enabled)
{
    bool aligned = false;
    auto queued = m_alignments->run([this, enabled, &aligned] { return applyAudioRecordingEnabled(enabled, aligned); });
    co_await std::move(queued);
    co_return aligned;
}

bool ActivityTrackingCoordinator::shouldAutoStartTracking() const
{
    return QSettings().value(u"hasCompletedOnboarding"_s, false).toBool() && m_hasProjects && m_hasProjects();
}

int ActivityTrackingCoordinator::pendingAlignments() const
{
    return m_alignments->pending();
}

QCoro::Task<> ActivityTrackingCoordinator::alignWithUser()
{
    auto screen = syncScreenRecordingWithPermissions(shouldAutoStartTracking());
    co_await std::move(screen);
    // Onboarding gates only the screen: the microphone recorder follows the
    // saved consent alone.
    auto audio = syncAudioRecordingWithPermissions(true);
    if (!co_await std::move(audio))
        KLOG_ERROR(Activity, u"Failed to align continuous audio recorder with saved permissions"_s);
}

QCoro::Task<> ActivityTrackingCoordinator::alignAfterStop()
{
    auto screen = syncScreenRecordingWithPermissions(true);
    co_await std::move(screen);
    auto audio = syncAudioRecordingWithPermissions(true);
    co_await std::move(audio);
}

QCoro::Task<> ActivityTrackingCoordinator::applyAudioRecordingEnabled(bool enabled, bool &aligned)
{
    const bool screen = m_permissionManager->currentUserPermissions().first;
    m_permissionManager->updatePermissions(screen, enabled);
    auto first = syncAudioRecordingWithPermissions(true);
    if (co_await std::move(first)) {
        aligned = true;
        co_return;
    }
    m_permissionManager->updatePermissions(screen, false);
    auto second = syncAudioRecordingWithPermissions(true);
    co_await std::move(second);
    aligned = false;
}

QCoro::Task<> ActivityTrackingCoordinator::syncScreenRecordingWithPermissions(bool autoStartAllowed)
{
    if (!switchIsOn("USE_SCREEN_CAPTURE_MODULE"))
        co_return;
    if (!m_screenRecorder) {
        if (!std::exchange(m_noScreenRecorderLogged, true))
            KLOG_INFO(Activity, u"No screen recorder in this build: screen video is not recorded"_s);
        co_return;
    }
    const bool canRecord = m_permissionManager->canRecordScreen();
    if (canRecord && !autoStartAllowed)
        KLOG_INFO(Activity, u"Skipping auto-start of screen recording - onboarding prerequisites not met"_s);
    const bool shouldRun = canRecord && autoStartAllowed;
    const bool recording = m_screenRecorder.isRecording();
    if (shouldRun && !recording) {
        // A start that fails is tried again at the next alignment.
        auto start = m_screenRecorder.start();
        co_await std::move(start);
    } else if (!shouldRun && recording) {
        auto stop = m_screenRecorder.stop();
        co_await std::move(stop);
    }
}

QCoro::Task<bool> ActivityTrackingCoordinator::syncAudioRecordingWithPermissions(bool autoStartAllowed)
{
    if (!switchIsOn("USE_AUDIO_RECORDING_MODULE")) {
        // Also when idle: a recording a meeting paused must not come back.
        auto stop = m_continuousRecorder.stop();
        co_await std::move(stop);
        setContinuousRecording(false);
        co_return true;
    }
    const bool canRecord = m_permissionManager->canRecordAudio();
    if (canRecord && !autoStartAllowed)
        KLOG_INFO(Activity, u"Skipping auto-start of audio recording - onboarding prerequisites not met"_s);
    const bool shouldRun = canRecord && autoStartAllowed;
    const bool recording = m_continuousRecorder.isRecording();
    if (shouldRun && recording) {
        setContinuousRecording(true);
        co_return true;
    }
    if (shouldRun) {
        auto start = m_continuousRecorder.start();
        const bool started = co_await std::move(start);
        setContinuousRecording(started);
        co_return started;
    }
    // Also when idle: a recording a meeting paused must not come back.
    auto stop = m_continuousRecorder.stop();
    co_await std::move(stop);
    setContinuousRecording(false);
    co_return true;
}

void ActivityTrackingCoordinator::setContinuousRecording(bool recording)
{
    if (m_setContinuousRecording)
        m_setContinuousRecording(recording);
}

void ActivityTrackingCoordinator::setAudioTrackingActive(bool active)
{
    if (m_isAudioTrackingActive == active)
        return;
    m_isAudioTrackingActive = active;
    Q_EMIT isAudioTrackingActiveChanged();
}

void ActivityTrackingCoordinator::setScreenTrackingActive(bool active)
{
    if (m_isScreenTrackingActive == active)
        return;
    m_isScreenTrackingActive = active;
    Q_EMIT isScreenTrackingActiveChanged();
}
