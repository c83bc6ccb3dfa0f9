#pragma once

#include "Foundation/System/SharedInstance.h"

#include <functional>
#include <memory>

class AlertPresenter;
class AppFilteringManager;
class AppState;
class BrowserWindowAddresses;
class ContinuousRecorder;
class CustomNotificationManager;
class DomainFilteringManager;
class MeetingDetector;
class MeetingRecorder;
class MeetingRecorderControl;
class PermissionCenter;
class ScreenRecorder;
class TranscriptOverlayManager;

// The services the program runs with. They are made here, in the order
// they need one another, each handed what it needs; they live as long as
// this does and go in the reverse order. Each is the instance its
// `shared()` hands out meanwhile. The screen recorder is made at its first
// use: it costs a window list and an encoder, and most users never record
// the screen.
class AppServices
{
public:
    // What the services need from the shell.
    struct ShellParts
    {
        // The shell's dialogs, for the recorders' permission alerts.
        std::shared_ptr<AlertPresenter> alerts;
        // What the screen activity tracker read of each browser window, for
        // the screen recorder's mask; null while nothing was read.
        std::function<const BrowserWindowAddresses *()> browserAddresses;
    };

    explicit AppServices(ShellParts shell);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    AppState &store();
    MeetingRecorder &meetingRecorder();
    ContinuousRecorder &continuousRecorder();
    // Made now if nothing asked for it yet.
    ScreenRecorder &screenRecorder();
    // Null until something first asks for the screen recorder.
    ScreenRecorder *screenRecorderIfMade() const;

private:
    ShellParts m_shell;
    SharedInstance<AppState>::Owner m_store;
    SharedInstance<PermissionCenter>::Owner m_permissions;
    SharedInstance<AppFilteringManager>::Owner m_appFilter;
    SharedInstance<DomainFilteringManager>::Owner m_domainFilter;
    SharedInstance<MeetingRecorder>::Owner m_meetingRecorder;
    SharedInstance<ContinuousRecorder>::Owner m_continuousRecorder;
    SharedInstance<TranscriptOverlayManager>::Owner m_transcriptOverlay;
    SharedInstance<CustomNotificationManager>::Owner m_meetingPopup;
    std::unique_ptr<MeetingRecorderControl> m_meetingControl;
    SharedInstance<MeetingDetector>::Owner m_meetingDetector;
    SharedInstance<ScreenRecorder>::Owner m_screenRecorder;
};
