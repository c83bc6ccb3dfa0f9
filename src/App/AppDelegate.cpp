/*
 * Handles the program's launch, later-launch messages and quit. Messages from the single-instance
 * guard become a pairing renewal, a window reopen, or an incoming link that is posted to the
 * notification centre on a later event-loop turn. At launch the browser bridge starts on a fixed
 * port, through the injected starter if there is one, else on the shared bridge server. At quit, a
 * meeting that is still recording is stopped and saved by a coroutine. finishBeforeExit drives
 * that coroutine on a private event loop once the main loop has returned.
 * applicationWillFinishLaunching must run before any later-launch message can reach the delegate.
 */
#include "App/AppDelegate.h"

#include "API/Backend/ResultOf.h"
#include "App/SingleInstanceGuard.h"
#include "BrowserExtension/ExtensionManager.h"
#include "Recording/MeetingRecorder.h"
#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"
#include "MachineCommands/BridgePairing.h"
#include "MachineCommands/BrowserServer.h"
#include "MachineCommands/PairedExtensionFolder.h"
#include "Utilities/Notifications/NotificationCenter.h"
#include "Utilities/Notifications/NotificationNames.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

MeetingRecorder &AppDelegate::meetingRecorder() const
{
    // An injected recorder is used if one was given; otherwise the shared instance is used, so
    // both quit paths act on the same recorder.
    return m_services.meetingRecorder ? *m_services.meetingRecorder : MeetingRecorder::shared();
}

void AppDelegate::applicationWillFinishLaunching(SingleInstanceGuard &guard)
{
    connect(&guard, &SingleInstanceGuard::messageReceived, this, &AppDelegate::handleInstanceMessage);
    // The cast gives null under a non-GUI core application; then no window-close hook is
    // installed.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::lastWindowClosed, this, [] {
            // With a tray the program outlives its windows.
            if (QGuiApplication::quitOnLastWindowClosed())
                KLOG_INFO(UI, QStringLiteral("Main window closed - app will quit"));
        });
    }
}

void AppDelegate::applicationDidFinishLaunching()
{
    KLOG_INFO(UI, QStringLiteral("App launched successfully"));
    // A failed bridge start is only logged, so launch goes on and the program runs without the
    // bridge.
    try {
        if (m_services.startBridge) {
            m_services.startBridge(browserBridgePort);
        } else {
            // The copy of the extension the user loads, paired with this bridge.
            PairedExtensionFolder::refreshInBackground(BrowserServer::shared().pairing());
            BrowserServer::shared().start(browserBridgePort);
        }
        KLOG_INFO(System, QStringLiteral("✅ Browser server started on port %1").arg(browserBridgePort));
    } catch (const KestrinError &error) {
        KLOG_ERROR(System, QStringLiteral("❌ Failed to start browser server: ") + error.description());
    } catch (const std::exception &error) {
        KLOG_ERROR(System, QStringLiteral("❌ Failed to start browser server: ") + QString::fromUtf8(error.what()));
    }
}

void AppDelegate::handleURLEvent(const QString &text)
{
    // StrictMode makes malformed text invalid instead of repairing it, so such text is dropped
    // below.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return;
    // The zero-delay timer posts after the current handler returns. The URL is captured by value.
    // The timer is bound to this delegate, so the post is dropped if the delegate is destroyed
    // first.
    QTimer::singleShot(0, this, [url] {
        NotificationCenter::defaultCenter().post(NotificationNames::handleIncomingURL, nullptr,
                                                 {{NotificationNames::urlKey, QVariant::fromValue(url)}});
    });
}

void AppDelegate::handleInstanceMessage(const QString &message)
{
    // A renewal request is handled on its own: it does not raise the window and is never read as a
    // link.
    if (message == SingleInstanceGuard::renewPairingMessage) {
        ExtensionManager::shared().renewPairing(BridgePairing::defaultFolder());
        return;
    }
    // A later launch brings the window forward, with or without a link: the
    // user should see what the link (a sign-in, say) does.
    applicationShouldHandleReopen(false);
    // Any other text is treated as a link; text that is not a valid URL is dropped in
    // handleURLEvent.
    if (message != SingleInstanceGuard::showMessage)
        handleURLEvent(message);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With no show callback nothing happens, but the method still reports the reopen as handled.
    if (!hasVisibleWindows && m_services.showMainWindow)
        m_services.showMainWindow();
    return true;
}

QCoro::Task<> AppDelegate::applicationWillTerminate()
{
    MeetingRecorder &recorder = meetingRecorder();
    // With nothing recording, the task completes at once and finishBeforeExit has nothing to wait
    // for.
    if (!recorder.isRecording())
        co_return;
    KLOG_INFO(Meeting, QStringLiteral("Quitting while a meeting records: stopping and saving it first"));
    // Its files are written before we go; the summary is not waited for.
    QCoro::Task<BackendResult<std::monostate>> stopping = resultOf(recorder.stopAndSaveForQuit());
    // A failed save is only logged; quitting continues either way.
    const BackendResult<std::monostate> stopped = co_await std::move(stopping);
    if (!stopped.isSuccess())
        KLOG_ERROR(Meeting, QStringLiteral("Meeting recording could not be saved at quit: ") + stopped.errorDescription());
}

void AppDelegate::finishBeforeExit(std::chrono::milliseconds limit)
{
    if (!meetingRecorder().isRecording())
        return;
    // Shared, because after a time-out the stop may still finish later.
    auto loop = std::make_shared<QEventLoop>();
    auto finished = std::make_shared<bool>(false);
    auto stopping = applicationWillTerminate();
    auto whenStopped = stopping.then([finished, loop] {
        *finished = true;
        loop->quit();
    });
    // If the stop finished before the loop would start, the wait is skipped entirely.
    if (!*finished) {
        // The timer's context is the loop, so the timer cannot fire into a destroyed loop.
        QTimer::singleShot(limit, loop.get(), &QEventLoop::quit);
        loop->exec();
    }
    if (!*finished)
        KLOG_ERROR(Meeting, QStringLiteral("Meeting recording still stopping at quit; giving up after %1 s")
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}
