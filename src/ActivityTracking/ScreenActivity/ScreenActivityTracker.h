#pragma once

#include "ActivityTracking/Records/ActivityData.h"
#include "ActivityTracking/ScreenActivity/BrowserWindowAddresses.h"
#include "Foundation/System/OneShotTimer.h"
#include "Platform/WindowList/WindowInfo.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class AccessibilityService;
class AppFilteringManager;
class DomainFilteringManager;
class PermissionCenter;
class PermissionManager;
class TextRecognizer;
class WindowCapture;
class WindowList;

// Follows what the user works on while screen recording is allowed: a
// reading of the frontmost app, its window title and, where it matters,
// the window's text, every few seconds, at every app switch, and at once
// when a browser in front shows another window or title; a window whose
// text could not be read yet is read again at the next few passes. Blocked
// apps and browser windows on a blocked domain give no reading. Readings are
// published as lastActivity and go nowhere else; the addresses browsers
// showed are kept per window for the screen recorder's mask. The tracker
// starts and stops itself by following PermissionManager::canRecordScreen.
class ScreenActivityTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY isTrackingChanged)

public:
    // What the tracker reads through. The platform facilities are shared
    // with the permission center; the managers and filters must outlive
    // the tracker.
    struct Dependencies
    {
        std::shared_ptr<WindowList> windowList;
        std::shared_ptr<AccessibilityService> accessibility;
        std::shared_ptr<WindowCapture> windowCapture;
        std::shared_ptr<TextRecognizer> textRecognizer;
        PermissionCenter *permissionCenter = nullptr;
        PermissionManager *permissionManager = nullptr;
        // The shared filters when left empty.
        const AppFilteringManager *appFilter = nullptr;
        const DomainFilteringManager *domainFilter = nullptr;
        OneShotTimerFactory timers;
        // How long a browser window's new page settles is told by it; the
        // steady clock when empty.
        BrowserWindowAddresses::Clock clock;
    };

    static constexpr double defaultCaptureInterval = 5.0;
    static constexpr double shortestCaptureInterval = 1.0;
    static constexpr double longestCaptureInterval = 3600.0;
    // Recognised lines kept of one window.
    static constexpr int maxRecognizedLines = 50;
    // How many timer passes read a window's text again after a reading of
    // it found none; a window that never shows text is not read forever.
    static constexpr int maxTextRereads = 3;

    // Reads SS_INTERVAL; the first value of canRecordScreen arrives from
    // the event loop and starts tracking when it is true.
    explicit ScreenActivityTracker(Dependencies dependencies, QObject *parent = nullptr);
    ~ScreenActivityTracker() override;

    // The capture period for an SS_INTERVAL text, in seconds: not a
    // number, not finite, zero or negative gives 5; under 1 counts as 1,
    // over an hour as an hour.
    static double captureIntervalFrom(const QString &text);
    // The apps whose text timer readings read too: eight by exact name,
    // and every browser by its ids, whatever the desktop calls it.
    static bool isTextApp(const WindowInfo &window);

    double captureInterval() const noexcept { return m_captureInterval; }
    // Published from the event loop, so it lags the start or stop it reports.
    bool isTracking() const noexcept { return m_isTracking; }
    const std::optional<ActivityData> &lastActivity() const noexcept { return m_lastActivity; }
    // The address each browser window showed when it was last read in
    // front, with its title then. The screen recorder blacks out the
    // browser windows not known to show an allowed page.
    const BrowserWindowAddresses &browserWindowAddresses() const noexcept { return m_browserAddresses; }
    // Readings under way (at most one) and whether one waits for it to end
    // (at most one, whatever the rate of switches).
    int readingsRunning() const noexcept { return m_passesRunning; }
    bool readingWaits() const noexcept { return m_activationWanted || m_windowChangeWanted; }

Q_SIGNALS:
    void isTrackingChanged(bool isTracking);
    void lastActivityChanged();

private:
    struct AppInfo
    {
        QString appName;
        std::optional<QString> windowTitle;
        std::optional<QString> bundleId;
        std::optional<WindowInfo> window;
    };

    void canRecordScreenChanged(bool canRecord);
    void startTracking();
    void stopTracking();
    void armTimer();
    void activeAppChanged();
    void activeWindowChanged();
    void readWantedWindowChange();
    void readWantedActivation();
    QCoro::Task<> captureActivity(bool isInterestingEvent);
    // Logs a blocked window at info once while it stays in front; its name
    // or host only at debug.
    void logBlocked(const QString &key, const QString &infoLine, const QString &debugLine);
    // Whether `address`, read of `window` at its title now, may be taken;
    // else a second reading is scheduled.
    bool isAddressSettled(const WindowInfo &window, const std::optional<QString> &address);
    AppInfo currentAppInfo() const;
    QCoro::Task<std::optional<QString>> browserAddress(WindowInfo window);
    QCoro::Task<std::optional<QString>> performLightweightOCR(WindowInfo window);
    QCoro::Task<QImage> captureFrontmostWindow(quint32 windowId);
    QCoro::Task<> requestAccessibilityPermission();
    void publishTracking(bool tracking);
    void publishActivity(ActivityData activity);

    const Dependencies m_dependencies;
    const AppFilteringManager &m_appFilter;
    const DomainFilteringManager &m_domainFilter;
    const double m_captureInterval;

    bool m_isTracking = false;
    std::optional<ActivityData> m_lastActivity;
    BrowserWindowAddresses m_browserAddresses;
    // What was last logged as blocked in front; cleared by a reading that was not.
    QString m_loggedBlocked;
    bool m_unreadableAddressLogged = false;
    // A browser's address bar may still show the last page for a moment
    // after its title changed: an unchanged address under a new title is
    // taken only when a second reading a moment later still finds it.
    static constexpr std::chrono::milliseconds addressConfirmationDelay{500};
    std::optional<std::pair<quint32, QString>> m_addressToConfirm;
    std::unique_ptr<OneShotTimer> m_confirmationTimer;
    // Whether a start is in force, whatever isTracking shows yet.
    bool m_started = false;
    std::unique_ptr<OneShotTimer> m_timer;
    QMetaObject::Connection m_activationConnection;
    QMetaObject::Connection m_windowChangeConnection;
    // A browser's window or title changed while a pass ran: one more pass
    // when it ends, however many changes came meanwhile.
    bool m_windowChangeWanted = false;
    // Likewise for app switches: the pass after reads the app in front then.
    bool m_activationWanted = false;
    std::optional<QString> m_lastActiveApp;
    std::optional<QString> m_lastWindowTitle;
    // Timer passes left that read the last window's text again, unchanged as
    // it is, because its reading found none.
    int m_textRereadsLeft = 0;
    // Passes are numbered as they start; a pass publishes only when no
    // later one has published already.
    quint64 m_passesStarted = 0;
    quint64 m_newestPublishedPass = 0;
    // Passes started and not yet ended, at most one: a timer pass is skipped
    // while another still reads, switches wait for it.
    int m_passesRunning = 0;
};
