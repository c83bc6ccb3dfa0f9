#pragma once

#include "Recording/DetectedMeeting.h"
#include "Recording/MeetingTitleVerdicts.h"
#include "Foundation/System/OneShotTimer.h"
#include "Platform/WindowList/WindowSnapshot.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MeetingNotificationPresenter;
class RecordingControl;
class WindowList;

// Notices video meetings on the desktop. Every 5 s it reads the window
// list for a Zoom meeting window, or any other app's window whose title
// looks like a meeting; a find still there 2 s later is offered in the
// meeting-detected popup, once per window and never within 10 s of the
// last popup. Record starts the meeting recorder; while that recording
// runs the detector watches its window and stops the recording when the
// window goes (or, for Meet and web meetings, stops looking like one).
// Nothing is offered while the recorder records or starts, and a recording
// started any other way (the shortcut, the tray) withdraws the popup and
// any find awaiting confirmation.
// Window titles reach the log at debug only, and a window's verdict once
// per title, not at every pass. Main thread only.
class MeetingDetector : public QObject
{
    Q_OBJECT

public:
    // What the detector runs on; anything left empty is the program's own.
    struct Services
    {
        WindowList *windows = nullptr;
        RecordingControl *recorder = nullptr;
        // Posts a user notification (title, body).
        std::function<void(const QString &, const QString &)> notify;
        OneShotTimerFactory timers;
        // A steady clock, for the cool-down and the log throttle.
        std::function<std::chrono::milliseconds()> clock;
    };

    static constexpr std::chrono::milliseconds firstPassDelay{1000};
    static constexpr std::chrono::milliseconds detectionInterval{5000};
    static constexpr std::chrono::milliseconds confirmationDelay{2000};
    static constexpr std::chrono::milliseconds notificationCooldown{10000};
    static constexpr std::chrono::milliseconds statusLogInterval{30000};

    static MeetingDetector &shared();

    // Schedules the first pass and the polling firstPassDelay from now.
    explicit MeetingDetector(QObject *parent = nullptr);
    explicit MeetingDetector(Services services, QObject *parent = nullptr);
    ~MeetingDetector() override;

    // The popup; handed in by the shell. Not owned.
    void setNotificationPresenter(MeetingNotificationPresenter *presenter) { m_presenter = presenter; }

    bool isMonitoring() const { return m_isMonitoring; }
    // Runs a pass now and then one every detectionInterval.
    void startMonitoring();
    void stopMonitoring();
    // Forgets which windows were offered, then runs a pass: for the app
    // becoming active, and before a manual recording.
    void checkForMeetingsNow();
    // One detection pass.
    void checkForMeetings();

    // Keys of the windows already handed on ("zoom_<id>", "meeting_<id>").
    QSet<QString> &hasShownNotificationForMeeting() { return m_hasShownNotificationForMeeting; }
    // The meeting whose popup was shown last.
    const std::optional<DetectedMeeting> &detectedMeeting() const { return m_detectedMeeting; }
    // The window of the recording being watched, and its application name.
    std::optional<quint32> recordingWindowId() const { return m_recordingWindowId; }
    const std::optional<QString> &lastDetectedMeeting() const { return m_lastDetectedMeeting; }

    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    void setCurrentUserId(const std::optional<QString> &userId) { m_currentUserId = userId; }

Q_SIGNALS:
    void detectedMeetingChanged();

private:
    struct Pending
    {
        DetectedMeeting meeting;
        quint32 windowID = 0;
    };
    // A Zoom window under one title, and whether the rules found it a meeting.
    using ZoomWindowTitle = QPair<quint32, QString>;
    using ZoomVerdicts = QHash<ZoomWindowTitle, bool>;

    bool windowListUsable();
    void scheduleNextPass();
    void watchRecording();
    void stopWatchedRecording();
    const std::optional<WindowSnapshot> &passSnapshot();
    void forgetClosedWindows();
    void checkForZoomMeeting();
    bool isZoomRunning();
    void detectZoomMeetingWindow();
    bool isZoomMeetingWindow(const OnScreenWindow &window);
    void forgetZoomVerdictsOffScreen(const WindowSnapshot &snapshot);
    void checkForBrowserMeetings();
    void handleMeetingDetected(const QString &app, const QString &title, quint32 windowID);
    void confirmMeeting(quint32 windowID);
    void showMeetingNotification(const DetectedMeeting &meeting);
    void showRecordingStoppedNotification();
    void forgetWatchedWindow();
    bool recorderBusy() const;
    void recordingStarted();
    bool logStatusDue();

    std::unique_ptr<WindowList> m_ownWindows;
    std::unique_ptr<RecordingControl> m_ownRecorder;
    WindowList &m_windows;
    RecordingControl &m_recorder;
    std::function<void(const QString &, const QString &)> m_notify;
    std::function<std::chrono::milliseconds()> m_clock;
    MeetingNotificationPresenter *m_presenter = nullptr;

    const std::unique_ptr<OneShotTimer> m_startTimer;
    const std::unique_ptr<OneShotTimer> m_detectionTimer;
    const std::unique_ptr<OneShotTimer> m_notificationDelayTimer;

    bool m_isMonitoring = true;
    bool m_monitoringStarted = false;
    bool m_unavailableLogged = false;
    QSet<QString> m_hasShownNotificationForMeeting;
    std::optional<Pending> m_pendingNotification;
    // A popup is on screen and unanswered.
    bool m_popupShown = false;
    std::optional<std::chrono::milliseconds> m_lastNotificationTime;
    std::optional<std::chrono::milliseconds> m_lastZoomCheckLogTime;
    std::optional<quint32> m_recordingWindowId;
    std::optional<QString> m_lastDetectedMeeting;
    // The watched window's title as last logged.
    std::optional<QString> m_lastWatchedTitle;
    // The Zoom windows on screen the rules have judged, by number and title.
    ZoomVerdicts m_zoomVerdicts;
    // The other applications' windows, judged once per title.
    MeetingTitleVerdicts m_titleVerdicts;
    std::optional<DetectedMeeting> m_detectedMeeting;
    std::optional<QString> m_currentUserId;
    // The window list as this pass read it; read at most once per pass.
    std::optional<std::optional<WindowSnapshot>> m_passSnapshot;
};
