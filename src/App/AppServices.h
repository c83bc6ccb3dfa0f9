#pragma once

#include "Foundation/System/SharedInstance.h"

#include <functional>
#include <memory>

class AlertPresenter;
class AppFilteringManager;
class AppService;
class AppState;
class BrowserServer;
class BrowserWindowAddresses;
class ChatEventBus;
class CommandHandler;
class ContinuousRecorder;
class CustomNotificationManager;
class DesktopNotifier;
class DomainFilteringManager;
class EventBus;
class ExtensionManager;
class MeetingDetector;
class MeetingRecorder;
class MeetingRecorderControl;
class PermissionCenter;
class ScreenRecorder;
class SupabaseService;
class ThemeManager;
class TranscriptOverlayManager;
class UnifiedSSEEventRouter;

// The services the program runs with. They are made here, in the order
// they need one another, each handed what it needs; they live as long as
// this does and go in the reverse order. Each is the instance its
// `shared()` hands out meanwhile. Those the start does not need (the app
// service and the notifier, the browser bridge, command handler and
// extension, the permission centre and the filters, the screen recorder)
// are made at their first use, still owned here: some load modules or open
// sockets, and the first paint waits for none of that.
// The account service also answers every backend request's question for a
// token while this lives.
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

    SupabaseService &account();
    AppState &store();
    MeetingRecorder &meetingRecorder();
    ContinuousRecorder &continuousRecorder();
    // Made now if nothing asked for it yet.
    ScreenRecorder &screenRecorder();
    // Null until something first asks for the screen recorder.
    ScreenRecorder *screenRecorderIfMade() const;

private:
    ShellParts m_shell;
    SharedInstance<ThemeManager>::Owner m_theme;
    SharedInstance<SupabaseService>::Owner m_account;
    SharedInstance<EventBus>::Owner m_userEvents;
    SharedInstance<ChatEventBus>::Owner m_chatEvents;
    SharedInstance<UnifiedSSEEventRouter>::Owner m_eventRouter;
    SharedInstance<AppService>::Owner m_apps;
    SharedInstance<DesktopNotifier>::Owner m_notifier;
    SharedInstance<BrowserServer>::Owner m_browserBridge;
    SharedInstance<CommandHandler>::Owner m_commands;
    SharedInstance<ExtensionManager>::Owner m_extensions;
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
