#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class MeetingRecorder;
class SingleInstanceGuard;

// The launch and shutdown work around the main window: turns incoming links
// into "HandleIncomingURL" posts, starts the local browser bridge, brings the
// window forward on reopen and when a later launch hands over a link, and
// saves a running meeting recording before the program ends.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        std::function<void()> showMainWindow;       // brings the main window to the front
        std::function<void(int port)> startBridge;  // empty: the program's browser bridge
        MeetingRecorder *meetingRecorder = nullptr; // empty: the program's meeting recorder
    };

    static constexpr int browserBridgePort = 9876;
    // How long quitting waits at most for a meeting recording to be saved.
    static constexpr std::chrono::seconds shutdownLimit{20};

    explicit AppDelegate(Services services, QObject *parent = nullptr);

    // Installs the link path: messages from later launches become link
    // events, or a reopen for "show".
    void applicationWillFinishLaunching(SingleInstanceGuard &guard);
    // Logs the launch and starts the browser bridge; a failed start is logged
    // and the program runs on without it.
    void applicationDidFinishLaunching();

    // One incoming link as text; a text that is no valid URL is dropped.
    // The post happens on a later turn of the event loop.
    void handleURLEvent(const QString &text);
    // A message of a later launch: the window comes forward, and anything
    // but "show" is a link.
    void handleInstanceMessage(const QString &message);
    // Shows the main window when none is visible; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Ends a running meeting recording so that it is saved.
    QCoro::Task<> applicationWillTerminate();
    // Runs applicationWillTerminate() to its end, for use once the event
    // loop has returned; gives up after `limit`.
    void finishBeforeExit(std::chrono::milliseconds limit = shutdownLimit);

private:
    MeetingRecorder &meetingRecorder() const;

    Services m_services;
};
