/*
 * Watches the desktop's windows for meetings, offers to record them, and stops the recording when
 * the meeting's window goes away. The constructor arms a one-shot start timer that begins the
 * periodic passes. Each pass reads at most one cached window snapshot and checks Zoom windows
 * first, then browser meeting windows. A match goes through a notification cooldown and a
 * confirmation delay, then a popup whose Record starts the recorder. While a recording runs with a
 * watched window, passes only check that the window still exists and, for Meet, that its title
 * still looks like a meeting. The set of offered keys ("zoom_N", "meeting_N") stops a window from
 * being offered again; it is cleared by a manual check, a watched stop, or a closed window.
 */
#include "Recording/MeetingDetector.h"

#include "Foundation/System/SharedInstance.h"
#include "Recording/MeetingNotificationPresenter.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingRecorderControl.h"
#include "Recording/MeetingWindowRules.h"
#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/Notifications/DesktopNotifier.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include <QPointer>
#include <QUuid>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

const QString zoomBundleId = u"us.zoom.xos"_s;
const QString zoomName = u"zoom.us"_s;

// Returns the window list the caller gave. Without one it creates a list, keeps ownership in
// `own`, and hands back a non-owning pointer.
WindowList *programWindowList(std::unique_ptr<WindowList> &own, WindowList *given)
{
    if (given)
        return given;
    own.reset(WindowListFactory::create(nullptr));
    return own.get();
}

// Same pattern for the recorder: without one given, it wraps MeetingRecorder::shared() in a
// control object owned through `own`.
RecordingControl *programRecorder(std::unique_ptr<RecordingControl> &own, RecordingControl *given)
{
    if (given)
        return given;
    own = std::make_unique<MeetingRecorderControl>(MeetingRecorder::shared());
    return own.get();
}

// A steady clock, so cooldowns and log intervals do not jump when the wall clock is changed.
milliseconds steadyNow()
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

// An instance registered with SharedInstance takes precedence; otherwise a function-local static
// is created on first use.
MeetingDetector &MeetingDetector::shared()
{
    if (MeetingDetector *owned = SharedInstance<MeetingDetector>::owned())
        return *owned;
    static MeetingDetector unowned;
    return unowned;
}

MeetingDetector::MeetingDetector(QObject *parent)
    : MeetingDetector(Services{}, parent)
{
}

// Any service left empty gets its default: desktop notifications, the steady clock, and Qt
// one-shot timers. Each of the three timers comes from its own factory call.
MeetingDetector::MeetingDetector(Services services, QObject *parent)
    : QObject(parent)
    , m_windows(*programWindowList(m_ownWindows, services.windows))
    , m_recorder(*programRecorder(m_ownRecorder, services.recorder))
    , m_notify(services.notify ? std::move(services.notify)
                               : [](const QString &title, const QString &body) { DesktopNotifier::shared().notify(title, body); })
    , m_clock(services.clock ? std::move(services.clock) : steadyNow)
    , m_startTimer((services.timers ? services.timers : QtOneShotTimer::factory())())
    , m_detectionTimer((services.timers ? services.timers : QtOneShotTimer::factory())())
    , m_notificationDelayTimer((services.timers ? services.timers : QtOneShotTimer::factory())())
{
    // Any end of a recording, the overlay's and the menu's included, ends
    // the watch: the next recording must not be held to this one's window.
    m_recorder.setRecordingEndedHandler([self = QPointer<MeetingDetector>(this)] {
        // The handlers hold a QPointer, so a call that arrives after the detector is gone does
        // nothing.
        if (self)
            self->forgetWatchedWindow();
    });
    m_recorder.setRecordingStartedHandler([self = QPointer<MeetingDetector>(this)] {
        if (self)
            self->recordingStarted();
    });
    // One first pass: a second one right after it would forget the window
    // the first just handed on, and offer it again once its popup is gone.
    m_startTimer->start(firstPassDelay, [this] {
        // Offers made before the first pass are forgotten, so windows already open can be offered.
        m_hasShownNotificationForMeeting.clear();
        startMonitoring();
    });
}

MeetingDetector::~MeetingDetector()
{
    stopMonitoring();
    // The handlers are cleared so the recorder never calls back into a destroyed detector.
    m_recorder.setRecordingEndedHandler({});
    m_recorder.setRecordingStartedHandler({});
}

void MeetingDetector::startMonitoring()
{
    // Nothing happens unless m_isMonitoring is set. m_monitoringStarted, set here, is the flag
    // each timed pass checks.
    if (!m_isMonitoring)
        return;
    checkForMeetings();
    m_monitoringStarted = true;
    scheduleNextPass();
    KLOG_INFO(Meeting, u"MEETING_FLOW: Detection started"_s);
}

void MeetingDetector::stopMonitoring()
{
    // Clearing the flag as well as cancelling means a timer callback already on its way returns
    // without re-arming.
    m_monitoringStarted = false;
    m_detectionTimer->cancel();
    KLOG_INFO(Meeting, u"MEETING_FLOW: Detection stopped"_s);
}

void MeetingDetector::scheduleNextPass()
{
    // The timer is one-shot, so each pass schedules the next one.
    m_detectionTimer->start(detectionInterval, [this] {
        if (!m_monitoringStarted)
            return;
        // Re-armed first, so a pass that takes long does not stretch the period.
        scheduleNextPass();
        checkForMeetings();
    });
}

void MeetingDetector::checkForMeetingsNow()
{
    // A manual check forgets every earlier offer, so meetings already offered can be offered
    // again.
    m_hasShownNotificationForMeeting.clear();
    checkForMeetings();
}

bool MeetingDetector::windowListUsable()
{
    if (m_windows.isAvailable())
        return true;
    // The reason is logged once per detector, not once per pass.
    if (!m_unavailableLogged) {
        m_unavailableLogged = true;
        KLOG_WARNING(Meeting, u"Meeting detection is off: "_s + m_windows.unavailableReason());
    }
    return false;
}

void MeetingDetector::checkForMeetings()
{
    if (!windowListUsable())
        return;
    // The snapshot is reset at both ends of the pass, so the pass reads the window list at most
    // once and never reuses an earlier pass's list.
    m_passSnapshot.reset();
    // A recording with no watched window, such as one started from the shortcut, still runs full
    // detection; recorderBusy then blocks the offers.
    if (m_recorder.isRecording() && m_recordingWindowId) {
        watchRecording();
        return;
    }
    forgetClosedWindows();
    checkForZoomMeeting();
    // Browser windows are scanned only when Zoom chose no window and no offer is waiting for
    // confirmation.
    if (!m_recordingWindowId && !m_pendingNotification)
        checkForBrowserMeetings();
    m_passSnapshot.reset();
}

void MeetingDetector::forgetClosedWindows()
{
    // The X server hands a closed window's number to later windows, so a
    // number once offered must not keep a new meeting from being offered.
    for (auto key = m_hasShownNotificationForMeeting.begin(); key != m_hasShownNotificationForMeeting.end();) {
        bool isNumber = false;
        // A key such as "zoom_1234" yields 1234 from the text after the last '_'. A key whose tail
        // is not a number is always kept.
        const quint32 window = key->section(u'_', -1).toUInt(&isNumber);
        if (isNumber && !m_windows.windowExists(window))
            key = m_hasShownNotificationForMeeting.erase(key);
        else
            ++key;
    }
}

const std::optional<WindowSnapshot> &MeetingDetector::passSnapshot()
{
    // The snapshot is fetched lazily, on the first use in a pass; a failed fetch is cached as an
    // empty optional.
    if (!m_passSnapshot)
        m_passSnapshot = m_windows.snapshot();
    return *m_passSnapshot;
}

void MeetingDetector::watchRecording()
{
    // The caller checked that a window id is set.
    const quint32 window = *m_recordingWindowId;
    if (!m_windows.windowExists(window)) {
        KLOG_INFO(Meeting, u"Meeting window/tab closed, stopping recording"_s);
        stopWatchedRecording();
        return;
    }
    // The title check applies only when the detected app name contains "Meet"; other meetings stop
    // only when their window closes.
    if (m_lastDetectedMeeting && m_lastDetectedMeeting->contains(u"Meet"_s)) {
        const QString title = m_windows.windowTitle(window);
        // The tab may have moved on to a mail or a document: its title goes to
        // debug only, and only when it changed since the last pass.
        if (m_lastWatchedTitle != title) {
            KLOG_DEBUG(Meeting, u"Checking if meeting still active. Current title: '"_s + title + u"'"_s);
            m_lastWatchedTitle = title;
        }
        // An empty title says nothing: the window may just be between titles.
        if (!title.isEmpty() && !MeetingWindowRules::isMeetingWindowTitle(title)) {
            KLOG_INFO(Meeting, u"Meeting pattern no longer in title, meeting ended, stopping recording"_s);
            stopWatchedRecording();
        }
    }
}

void MeetingDetector::stopWatchedRecording()
{
    // Order: stop the recorder, tell the user, forget the watched window, then clear the offers so
    // a later meeting in the same window can be offered.
    m_recorder.stopRecording();
    showRecordingStoppedNotification();
    forgetWatchedWindow();
    m_hasShownNotificationForMeeting.clear();
}

void MeetingDetector::showRecordingStoppedNotification()
{
    m_notify(u"Recording Stopped"_s, u"Your meeting recording has been saved and is being processed."_s);
}

bool MeetingDetector::recorderBusy() const
{
    // A recording that is still starting counts as busy, so no second offer races it.
    return m_recorder.isRecording() || m_recorder.isStarting();
}

void MeetingDetector::recordingStarted()
{
    // Started by the shortcut or the tray while a meeting was found or
    // offered: nothing is left to offer. A popup's meeting stays the watched
    // one, as if its Record had been pressed.
    if (m_pendingNotification) {
        m_notificationDelayTimer->cancel();
        m_pendingNotification.reset();
        KLOG_INFO(Meeting, u"Recording started - meeting awaiting confirmation not offered"_s);
    }
    if (m_popupShown) {
        m_popupShown = false;
        if (m_presenter)
            m_presenter->withdrawMeetingNotification();
        KLOG_INFO(Meeting, u"Recording started - meeting popup withdrawn"_s);
    }
}

void MeetingDetector::forgetWatchedWindow()
{
    m_recordingWindowId.reset();
    m_lastDetectedMeeting.reset();
    m_lastWatchedTitle.reset();
}

bool MeetingDetector::logStatusDue()
{
    const milliseconds now = m_clock();
    // The interval test uses <=, so with the last log at time 0 the next status line is due only
    // after statusLogInterval has strictly passed.
    if (m_lastZoomCheckLogTime && now - *m_lastZoomCheckLogTime <= statusLogInterval)
        return false;
    m_lastZoomCheckLogTime = now;
    return true;
}

bool MeetingDetector::isZoomRunning()
{
    const std::optional<WindowSnapshot> &snapshot = passSnapshot();
    // With no snapshot Zoom counts as not running.
    if (!snapshot)
        return false;
    for (const RunningApplication &app : snapshot->applications) {
        if (app.bundleIdentifier == zoomBundleId || app.localizedName == zoomName || app.executableName == zoomName)
            return true;
    }
    return false;
}

void MeetingDetector::checkForZoomMeeting()
{
    if (!isZoomRunning()) {
        // When Zoom is gone its cached verdicts are dropped.
        m_zoomVerdicts.clear();
        if (logStatusDue())
            KLOG_INFO(Meeting, u"🔍 Zoom not running"_s);
        return;
    }
    if (logStatusDue())
        KLOG_INFO(Meeting, u"✅ Zoom process detected"_s);
    detectZoomMeetingWindow();
}

void MeetingDetector::detectZoomMeetingWindow()
{
    const std::optional<WindowSnapshot> &snapshot = passSnapshot();
    if (!snapshot) {
        KLOG_ERROR(Meeting, u"Failed to get window list"_s);
        return;
    }
    forgetZoomVerdictsOffScreen(*snapshot);
    for (const OnScreenWindow &window : snapshot->onScreen) {
        // A window number of 0 is skipped, and the owner must contain "zoom" in any letter case.
        if (window.number == 0 || !window.ownerName.toLower().contains(u"zoom"_s))
            continue;
        if (!isZoomMeetingWindow(window))
            continue;
        // The front-most Zoom meeting window decides the pass, offered or not.
        const QString key = u"zoom_"_s + QString::number(window.number);
        // Each meeting window is offered at most once, until its key is cleared.
        if (!m_hasShownNotificationForMeeting.contains(key) && !recorderBusy()) {
            m_hasShownNotificationForMeeting.insert(key);
            KLOG_INFO(Meeting, u"🔔 Showing notification for Zoom meeting"_s);
            handleMeetingDetected(u"Zoom"_s, window.title, window.number);
        } else {
            KLOG_INFO(Meeting, u"⏭️ Skipping notification (already shown or recording)"_s);
        }
        return;
    }
}

bool MeetingDetector::isZoomMeetingWindow(const OnScreenWindow &window)
{
    // The verdict depends on the title alone: a window judged under the same
    // title before keeps it, and the log says it once, not at every pass.
    const ZoomWindowTitle judged{window.number, window.title};
    // The cache key is the window number together with the title, so a window that changes title
    // is judged and logged again.
    if (const auto known = m_zoomVerdicts.constFind(judged); known != m_zoomVerdicts.cend())
        return *known;
    KLOG_DEBUG(Meeting, u"Zoom window: owner '"_s + window.ownerName + u"', title '"_s + window.title + u"', id "_s
                            + QString::number(window.number));
    const bool meeting = MeetingWindowRules::isActualZoomMeeting(window.title);
    if (meeting)
        KLOG_INFO(Meeting, u"✅ This is a meeting window!"_s);
    else
        KLOG_INFO(Meeting, u"❌ Not a meeting window (home screen or settings)"_s);
    m_zoomVerdicts.insert(judged, meeting);
    return meeting;
}

void MeetingDetector::forgetZoomVerdictsOffScreen(const WindowSnapshot &snapshot)
{
    // A verdict lasts while its window stays on screen under that title.
    ZoomVerdicts kept;
    // The cache is rebuilt from the windows on screen, dropping entries whose window closed or
    // changed title.
    for (const OnScreenWindow &window : snapshot.onScreen) {
        const ZoomWindowTitle shown{window.number, window.title};
        if (const auto known = m_zoomVerdicts.constFind(shown); known != m_zoomVerdicts.cend())
            kept.insert(shown, *known);
    }
    m_zoomVerdicts = std::move(kept);
}

void MeetingDetector::checkForBrowserMeetings()
{
    const std::optional<WindowSnapshot> &snapshot = passSnapshot();
    if (!snapshot) {
        KLOG_ERROR(Meeting, u"Could not get window list"_s);
        return;
    }
    // The title verdict cache keeps only windows still on screen.
    m_titleVerdicts.keepOnly(snapshot->onScreen);
    // The Zoom client's own windows are the Zoom path's.
    QString zoomOwner;
    bool zoomRunning = false;
    // The Zoom client is found by its bundle id alone; its localized name is then used to skip its
    // windows.
    for (const RunningApplication &app : snapshot->applications) {
        if (app.bundleIdentifier == zoomBundleId) {
            zoomOwner = app.localizedName;
            zoomRunning = true;
            break;
        }
    }
    QSet<QString> seen;
    for (const OnScreenWindow &window : snapshot->onScreen) {
        if (window.ownerName.isEmpty() || window.title.isEmpty())
            continue;
        // Windows with the same owner and title are judged once per pass; only the first of them
        // is considered.
        const QString pair = window.ownerName + u':' + window.title;
        if (seen.contains(pair))
            continue;
        seen.insert(pair);
        if (MeetingWindowRules::isExcludedOwner(window.ownerName))
            continue;
        if (zoomRunning && window.ownerName == zoomOwner)
            continue;
        if (!m_titleVerdicts.isMeetingWindow(window))
            continue;
        const QString key = u"meeting_"_s + QString::number(window.number);
        const bool shown = m_hasShownNotificationForMeeting.contains(key);
        const bool recording = recorderBusy();
        if (!shown && !recording) {
            m_hasShownNotificationForMeeting.insert(key);
            KLOG_INFO(Meeting, u"🎯 Meeting detected: "_s + window.ownerName);
            const QString app = MeetingWindowRules::detectMeetingType(window.title);
            handleMeetingDetected(app, MeetingWindowRules::extractMeetingTitle(window.title, app), window.number);
            // The first offer ends the pass. A window that was already offered, or is blocked by a
            // busy recorder, is logged and the scan moves on to the next window.
            return;
        }
        if (shown)
            KLOG_INFO(Meeting, u"Already shown notification for window ID "_s + QString::number(window.number));
        if (recording)
            KLOG_INFO(Meeting, u"Already recording another meeting"_s);
    }
}

void MeetingDetector::handleMeetingDetected(const QString &app, const QString &title, quint32 windowID)
{
    const milliseconds now = m_clock();
    // A detection within the cooldown is dropped. For example, 1500 ms after the last notification
    // it logs "(1.5s)" and returns.
    if (m_lastNotificationTime && now - *m_lastNotificationTime < notificationCooldown) {
        const double seconds = double((now - *m_lastNotificationTime).count()) / 1000.0;
        KLOG_INFO(Meeting, u"Skipping notification - too soon after last one ("_s + QString::number(seconds) + u"s)"_s);
        return;
    }
    KLOG_INFO(Meeting, u"🎤 Meeting window detected for "_s + app + u" - showing notification"_s);
    const DetectedMeeting meeting{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), app, title,
                                  QDateTime::currentDateTimeUtc(), windowID};
    // A newer detection replaces a pending one, and its delay starts over.
    m_notificationDelayTimer->cancel();
    m_pendingNotification = Pending{meeting, windowID};
    // The window id is captured so the confirmation can tell whether it still belongs to the
    // pending meeting.
    m_notificationDelayTimer->start(confirmationDelay, [this, windowID] { confirmMeeting(windowID); });
}

void MeetingDetector::confirmMeeting(quint32 windowID)
{
    // A timer fired for a pending meeting that has since been replaced or cleared does nothing.
    if (!m_pendingNotification || m_pendingNotification->windowID != windowID)
        return;
    const DetectedMeeting meeting = m_pendingNotification->meeting;
    m_pendingNotification.reset();
    // A recording that began meanwhile, or is beginning, is this meeting's
    // or another's: either way the recorder is taken.
    if (recorderBusy()) {
        KLOG_INFO(Meeting, u"Already recording, skipping notification"_s);
        return;
    }
    // Only that the window is still there: no audio is read.
    if (!m_windows.windowExists(windowID)) {
        KLOG_INFO(Meeting, u"Meeting window or audio no longer active, skipping notification"_s);
        return;
    }
    // The watched window and the app name are set before the popup, so the watch covers a
    // recording started from it.
    m_detectedMeeting = meeting;
    Q_EMIT detectedMeetingChanged();
    m_recordingWindowId = windowID;
    m_lastDetectedMeeting = meeting.appName;
    // The cooldown is measured from confirmation, not from the first sighting of the window.
    m_lastNotificationTime = m_clock();
    showMeetingNotification(meeting);
}

void MeetingDetector::showMeetingNotification(const DetectedMeeting &meeting)
{
    KLOG_INFO(Meeting, u"🔔 Attempting to show meeting notification"_s);
    KLOG_DEBUG(Meeting, u"🔔 Attempting to show meeting notification for: "_s + meeting.windowTitle);
    if (!m_presenter) {
        KLOG_WARNING(Meeting, u"No meeting popup to show the meeting in"_s);
        return;
    }
    const QPointer<MeetingDetector> self(this);
    const QString windowTitle = meeting.windowTitle;
    // The flag is set before the popup is shown, so recordingStarted can withdraw the popup.
    m_popupShown = true;
    m_presenter->showMeetingNotification(
        [self, windowTitle](bool record) {
            if (!self)
                return;
            self->m_popupShown = false;
            if (!record) {
                KLOG_INFO(Meeting, u"User dismissed recording notification"_s);
                // Nothing will be recorded from that window: nothing to watch.
                self->forgetWatchedWindow();
                return;
            }
            KLOG_INFO(Meeting, u"User accepted recording for meeting"_s);
            KLOG_DEBUG(Meeting, u"User accepted recording for meeting: "_s + windowTitle);
            // The recording is named from the meeting's window title, not from its app name.
            self->m_recorder.startRecording(MeetingWindowRules::recordingTitle(windowTitle));
        },
        [self] {
            if (!self)
                return;
            self->m_popupShown = false;
            KLOG_INFO(Meeting, u"Meeting popup expired unanswered"_s);
            // An unanswered popup is treated like a dismissal: nothing is watched.
            self->forgetWatchedWindow();
        });
}
