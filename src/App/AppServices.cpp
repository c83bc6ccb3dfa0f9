/*
 * Builds and owns the program's services as SharedInstance owners, in member declaration order, so
 * each one can use the members declared above it; destruction runs in reverse. Owners given a
 * factory lambda make their object on the first get(). Owners given an object, including the
 * recorders whose lambdas are invoked on the spot, hold it from construction. After construction
 * the meeting recorder and detector are linked to their overlay and popup, and the destructor
 * unlinks them before any member is destroyed. The constructor also makes the account service
 * answer backend token requests, and the destructor clears the shared token provider.
 */
#include "App/AppServices.h"

#include "API/Backend/AppService.h"
#include "API/Backend/SSE/ChatEventBus.h"
#include "API/Backend/SSE/EventBus.h"
#include "API/Backend/UnifiedSSEEventRouter.h"
#include "API/Database/StoredSessionVault.h"
#include "API/Database/SupabaseService.h"
#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "ActivityTracking/ScreenRecording/ScreenRecorder.h"
#include "AppState/AppState.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Features/Meetings/UI/CustomNotificationManager.h"
#include "Features/Meetings/UI/TranscriptOverlayManager.h"
#include "KestrinShared/API/AccessTokenProvider.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/CommandHandler.h"
#include "MachineCommands/PairedExtensionFolder.h"
#include "Platform/Notifications/DesktopNotifier.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"
#include "Platform/X11/X11DisplayFactory.h"
#include "Recording/ContinuousRecorder.h"
#include "Recording/MeetingDetector.h"
#include "Recording/MeetingRecorder.h"
#include "Recording/MeetingRecorderControl.h"
#include "UI/DesignSystem/ThemeManager.h"
#include "Utilities/Alerts/AlertPresenter.h"

#include <QSettings>

#include <utility>

namespace {

// The microphone check the recorders ask before they open an input; the
// permission centre is made at the first check.
std::function<QCoro::Task<bool>()> microphoneCheckOf(SharedInstance<PermissionCenter>::Owner &permissions)
{
    // The lambda holds the owner rather than the centre, so the centre is only made at the first
    // check. The owner is declared before both recorders, so it outlives them.
    return [&permissions] { return permissions.get().microphoneAllowed(); };
}

} // namespace

AppServices::AppServices(ShellParts shell)
    : m_shell(std::move(shell))
    , m_theme(std::make_unique<ThemeManager>())
    // Restores the session kept in the system keyring.
    , m_account(std::make_unique<SupabaseService>(std::make_unique<StoredSessionVault>()))
    , m_userEvents(std::make_unique<EventBus>())
    , m_chatEvents(std::make_unique<ChatEventBus>())
    , m_eventRouter(std::make_unique<UnifiedSSEEventRouter>(
          [&bus = m_userEvents.get()](const SSEEvent &event) { bus.send(event); },
          [&bus = m_chatEvents.get()](const ChatSSEEvent &event) { bus.send(event); }))
    // The rest of this group waits for its first use, as the bridge and the
    // extension wait for the first paint.
    , m_apps([] { return std::make_unique<AppService>(); })
    , m_notifier([] { return std::make_unique<DesktopNotifier>(); })
    , m_browserBridge([] { return std::make_unique<BrowserServer>(BridgePairing::forCurrentUser()); })
    , m_commands([] { return std::make_unique<CommandHandler>(); })
    , m_extensions([this] {
        // Getting the bridge from its owner here means that making the extension manager also
        // makes the bridge.
        return std::make_unique<ExtensionManager>(m_browserBridge.get(), PairedExtensionFolder::shippedFolder(),
                                                  PairedExtensionFolder::defaultFolder());
    })
    , m_store(std::make_unique<AppState>())
    // Its checks load the screen capture and accessibility modules: made
    // when first asked, as are the filters.
    , m_permissions([] { return std::make_unique<PermissionCenter>(PermissionCenter::desktopFacilities()); })
    , m_appFilter([] { return std::make_unique<AppFilteringManager>(std::make_unique<QSettings>()); })
    , m_domainFilter([] { return std::make_unique<DomainFilteringManager>(std::make_unique<QSettings>()); })
    , m_meetingRecorder([this] {
        // Starts from the desktop defaults and replaces only the microphone check and the alerts.
        MeetingRecorder::Services services = MeetingRecorder::Services::desktop();
        services.requestAudioPermission = microphoneCheckOf(m_permissions);
        services.alerts = m_shell.alerts;
        return std::make_unique<MeetingRecorder>(std::move(services));
    }())
    , m_continuousRecorder([this] {
        ContinuousRecorder::Services services = ContinuousRecorder::Services::desktop();
        services.requestAudioPermission = microphoneCheckOf(m_permissions);
        return std::make_unique<ContinuousRecorder>(std::move(services));
    }())
    , m_transcriptOverlay(std::make_unique<TranscriptOverlayManager>(m_meetingRecorder.get()))
    , m_meetingPopup(std::make_unique<CustomNotificationManager>(OneShotTimerFactory(), X11DisplayFactory::shared()))
    , m_meetingControl(std::make_unique<MeetingRecorderControl>(m_meetingRecorder.get()))
    , m_meetingDetector([this] {
        MeetingDetector::Services services;
        // The detector drives recording only through the control object, which is a plain
        // unique_ptr and not a shared instance.
        services.recorder = m_meetingControl.get();
        return std::make_unique<MeetingDetector>(std::move(services));
    }())
    , m_screenRecorder([this] {
        ScreenRecorder::Services services;
        // The services take ownership of the raw window list the factory returns.
        services.windowList.reset(WindowListFactory::create(nullptr));
        services.alerts = m_shell.alerts.get();
        services.browserAddresses = m_shell.browserAddresses;
        // Getting the permission centre and both filters here makes them too, so the screen
        // recorder's first use brings up all of them.
        services.permissionCenter = &m_permissions.get();
        services.appFilter = &m_appFilter.get();
        services.domainFilter = &m_domainFilter.get();
        return std::make_unique<ScreenRecorder>(std::move(services));
    })
{
    // From here until destruction, backend requests get their token from the account service.
    SupabaseService::serveBackendRequests();
    // A transcribed meeting shows its live transcript panel, and a detected
    // meeting its popup; the recorder and the detector know no window.
    m_meetingRecorder.get().setTranscriptOverlay(&m_transcriptOverlay.get());
    m_meetingDetector.get().setNotificationPresenter(&m_meetingPopup.get());
}

AppServices::~AppServices()
{
    // In reverse member order the overlay is destroyed before the meeting recorder. Clearing these
    // links first keeps the recorder and detector from holding dangling pointers while members are
    // torn down.
    m_meetingDetector.get().setNotificationPresenter(nullptr);
    m_meetingRecorder.get().setTranscriptOverlay(nullptr);
    // No request asks the account service for a token once it is gone.
    AccessTokenProvider::installShared({});
}

SupabaseService &AppServices::account()
{
    return m_account.get();
}

AppState &AppServices::store()
{
    return m_store.get();
}

MeetingRecorder &AppServices::meetingRecorder()
{
    return m_meetingRecorder.get();
}

ContinuousRecorder &AppServices::continuousRecorder()
{
    return m_continuousRecorder.get();
}

ScreenRecorder &AppServices::screenRecorder()
{
    // Using the owner's get() makes the screen recorder, along with its permission centre and
    // filters, if they do not exist yet.
    return m_screenRecorder.get();
}

ScreenRecorder *AppServices::screenRecorderIfMade() const
{
    // Never makes the recorder, so callers can check it without starting screen capture and its
    // dependencies.
    return m_screenRecorder.ifMade();
}
